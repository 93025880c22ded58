#!/usr/bin/env python3
"""scripts/check-layers on small fixture trees: each case writes a layer table
and a few files, runs the script as CI does and looks at its verdict."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-layers"

TABLE = """# Layers

```layers
core base       the lowest
core rules      above base
                (an indented line goes on describing rules)
qt   widgets    the Qt side
```
"""

# name: (files, allowed includes, exit code, texts the output must hold)
CASES = {
    "a clean tree passes": (
        {
            "base/text.h": "#pragma once\n#include <string>\n",
            "base/text.cpp": '#include "base/text.h"\n',
            "rules/login.cpp": '#include "rules/login.h"\n#include "base/text.h"\n',
            "rules/login.h": "#pragma once\n",
            "widgets/form.cpp": '#include <QWidget>\n#include "rules/login.h"\n',
            "widgets/form.moc.cpp": '#include "form.moc"\n',  # generated: not in the tree
        },
        [], 0, []),
    "an include from a lower folder to a higher one fails": (
        {
            "base/text.cpp": '#include "rules/login.h"\n',
            "rules/login.h": "#pragma once\n",
        },
        [], 1, ['base/text.cpp: includes "rules/login.h": \'base\' lies below \'rules\'']),
    "a core folder including a Qt folder fails": (
        {
            "rules/login.cpp": '#include "widgets/form.h"\n',
            "widgets/form.h": "#pragma once\n#include <QWidget>\n",
        },
        [], 1, ["'rules' lies below 'widgets'"]),
    "a sub-folder belongs to its folder": (
        {
            "base/deep/pipe.cpp": '#include "rules/login.h"\n',
            "rules/login.h": "#pragma once\n",
        },
        [], 1, ["base/deep/pipe.cpp: includes \"rules/login.h\": 'base' lies below 'rules'"]),
    "an include relative to the including file is followed": (
        {
            "base/text.cpp": '#include "../rules/login.h"\n',
            "rules/login.h": "#pragma once\n",
        },
        [], 1, ["'base' lies below 'rules'"]),
    "a Qt header in a core folder fails": (
        {"rules/login.cpp": "#include <QString>\n", "base/a.h": "#include <QtCore/qobject.h>\n"},
        [], 1, ["rules/login.cpp: core folder 'rules' includes Qt's <QString>",
                "base/a.h: core folder 'base' includes Qt's <QtCore/qobject.h>"]),
    "a Qt module's own header in a core folder fails": (
        {"rules/a.h": "#include <QtGlobal>\n", "rules/b.h": "#include <QtCore>\n",
         "rules/c.h": "#include <QtMath>\n", "rules/d.h": "#include <QtEndian>\n",
         "base/e.h": "#include <queue>\n#include <quadmath.h>\n"},
        [], 1, ["rules/a.h: core folder 'rules' includes Qt's <QtGlobal>",
                "rules/b.h: core folder 'rules' includes Qt's <QtCore>",
                "rules/c.h: core folder 'rules' includes Qt's <QtMath>",
                "rules/d.h: core folder 'rules' includes Qt's <QtEndian>"]),
    "a folder the table does not name fails": (
        {"extra/thing.cpp": "int x;\n"},
        [], 1, ["extra/thing.cpp: folder 'extra' is not in the layer table"]),
    "a circle between two components of one folder fails": (
        {
            "widgets/window.h": "#pragma once\n",
            "widgets/window.cpp": '#include "widgets/window.h"\n#include "widgets/import.h"\n',
            "widgets/import.h": "#pragma once\n",
            "widgets/import.cpp": '#include "widgets/import.h"\n#include "widgets/window.h"\n',
        },
        [], 1, ["circle of includes between widgets/import, widgets/window",
                'widgets/import.cpp includes "widgets/window.h"',
                'widgets/window.cpp includes "widgets/import.h"']),
    "a longer circle is found whole": (
        {
            "rules/a.h": '#include "rules/b.h"\n',
            "rules/b.h": '#include "rules/c.h"\n',
            "rules/c.h": "#pragma once\n",
            "rules/c.cpp": '#include "rules/c.h"\n#include "rules/a.h"\n',
            "rules/d.h": '#include "rules/a.h"\n',  # leads into the circle, not part of it
        },
        [], 1, ["circle of includes between rules/a, rules/b, rules/c:"]),
    "an allowed include breaks a circle": (
        {
            "widgets/window.cpp": '#include "widgets/import.h"\n',
            "widgets/import.cpp": '#include "widgets/window.h"\n',
            "widgets/import.h": "", "widgets/window.h": "",
        },
        ["widgets/import -> widgets/window"], 0, []),
    "every allowed block counts": (
        {
            "widgets/a.cpp": '#include "widgets/b.h"\n', "widgets/a.h": "",
            "widgets/b.cpp": '#include "widgets/a.h"\n', "widgets/b.h": "",
            "rules/c.cpp": '#include "rules/d.h"\n', "rules/c.h": "",
            "rules/d.cpp": '#include "rules/c.h"\n', "rules/d.h": "",
        },
        ["widgets/b -> widgets/a", "rules/d -> rules/c"], 0, []),
    "an allowed include never allows an upward one": (
        {"base/text.cpp": '#include "rules/login.h"\n', "rules/login.h": ""},
        ["base/text -> rules/login"], 1, ["'base' lies below 'rules'"]),
    "an allowed include that is gone is noted and passes": (
        {"widgets/window.cpp": '#include "widgets/import.h"\n', "widgets/import.h": ""},
        ["widgets/import -> widgets/window"], 0,
        ["note: allowed include widgets/import -> widgets/window is gone"]),
}


def run_case(files, allowed):
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        table = TABLE
        for include in allowed:  # a block each: the table may hold several
            table += "\nwhy this one stays\n\n```allowed\n" + include + "\n```\n"
        (root / "layers.md").write_text(table, encoding="utf-8")
        for name, text in files.items():
            path = root / "src" / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        done = subprocess.run(
            [sys.executable, str(SCRIPT), "--src", str(root / "src"), "--layers",
             str(root / "layers.md")],
            capture_output=True, text=True, check=False)
        return done.returncode, done.stdout + done.stderr


def run_server_tree(table, files):
    """The server's way: the table's server-layers block, the files under
    server/, includes written from the top of the repository."""
    with tempfile.TemporaryDirectory() as folder:
        root = pathlib.Path(folder)
        (root / "layers.md").write_text(table, encoding="utf-8")
        for name, text in files.items():
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")
        done = subprocess.run(
            [sys.executable, str(SCRIPT), "--src", str(root / "server"), "--layers",
             str(root / "layers.md"), "--table", "server-layers", "--include-root",
             str(root)],
            capture_output=True, text=True, check=False)
        return done.returncode, done.stdout + done.stderr


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        for name, (files, allowed, code, texts) in CASES.items():
            with self.subTest(name):
                got, output = run_case(files, allowed)
                self.assertEqual(got, code, output)
                for text in texts:
                    self.assertIn(text, output)

    def test_a_named_sub_folder_is_a_layer_of_its_own(self):
        # The server's way: a second table, includes written from the top of
        # the repository, a backend folder above the interface it implements.
        table = ("```server-layers\ncore store  the interface\n"
                 "core store/sql  a backend\ncore front  above both\n```\n")
        files = {
            "server/store/store.h": '#include "server/store/sql/sql_store.h"\n',
            "server/store/sql/sql_store.h": '#include "server/store/store.h"\n',
            "server/store/sql/rows.h": '#include "server/front/front.h"\n',
            "server/front/front.h": '#include "server/store/sql/sql_store.h"\n',
            "server/front/deep/part.h": '#include "server/store/store.h"\n',
        }
        code, output = run_server_tree(table, files)
        self.assertEqual(code, 1, output)
        self.assertIn("store/store.h: includes \"server/store/sql/sql_store.h\": "
                      "'store' lies below 'store/sql'", output)
        self.assertIn("'store/sql' lies below 'front'", output)
        self.assertNotIn("front/front.h:", output)  # downwards, into a sub-layer
        self.assertNotIn("front/deep/part.h:", output)  # an unnamed sub-folder is its folder's
        self.assertEqual(output.count("lies below"), 2, output)

    def test_a_forbidden_include_fails_though_it_runs_downwards(self):
        # The front reaches the backends only through the interface: an
        # include from it into a backend fails, one into the interface passes,
        # and the layer that chooses the backend still includes it.
        table = ("```server-layers\ncore store  the interface\ncore store/sql  a backend\n"
                 "core store/pick  chooses one\ncore front  above all\n```\n\n"
                 "```forbidden\nfront -> store/sql\n```\n")
        files = {
            "server/store/store.h": "#pragma once\n",
            "server/store/sql/sql_store.h": '#include "server/store/store.h"\n',
            "server/store/sql/deep/rows.h": "#pragma once\n",
            "server/store/pick/pick.h": '#include "server/store/sql/sql_store.h"\n',
            "server/front/front.cpp": '#include "server/store/sql/deep/rows.h"\n'
                                      '#include "server/store/store.h"\n'
                                      '#include "server/store/pick/pick.h"\n',
        }
        code, output = run_server_tree(table, files)
        self.assertEqual(code, 1, output)
        self.assertIn("front/front.cpp: includes \"server/store/sql/deep/rows.h\": "
                      "'front' may not include 'store/sql'", output)
        self.assertEqual(output.count("may not include"), 1, output)
        self.assertNotIn("lies below", output)

    def test_a_core_folder_above_a_qt_folder_is_refused(self):
        with tempfile.TemporaryDirectory() as folder:
            root = pathlib.Path(folder)
            (root / "src").mkdir()
            (root / "layers.md").write_text("```layers\nqt ui\ncore base\n```\n",
                                            encoding="utf-8")
            done = subprocess.run(
                [sys.executable, str(SCRIPT), "--src", str(root / "src"), "--layers",
                 str(root / "layers.md")],
                capture_output=True, text=True, check=False)
            self.assertNotEqual(done.returncode, 0)
            self.assertIn("a core folder is listed above a Qt folder", done.stderr)


if __name__ == "__main__":
    unittest.main()
