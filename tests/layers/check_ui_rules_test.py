#!/usr/bin/env python3
"""scripts/check-ui-rules on small fixture trees: each case writes a few
files, runs the script as CI does and looks at its verdict and its words."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check-ui-rules"

# name: (files, exit code, texts the output must hold)
CASES = {
    "own words and the plain route pass": (
        {
            "app/form.cpp": (
                '#include "app/form.h"\n'
                "void Form::Build() {\n"
                '    lblTitle_->setText(Ko("제목"));\n'
                '    button_->setToolTip(Ko("저장합니다 (%1)").arg(Ko("Ctrl+S")));\n'
                "    button_->setToolTip(PlainToolTip(site.url));\n"
                "    row->setToolTip(1, PlainToolTip(FromUtf8(site.url)));\n"
                "    ShowAsPlainText(*lblName_);\n"
                "    lblName_->setText(site.name);\n"
                "    lblOther_->setTextFormat(Qt::PlainText);\n"
                "    lblOther_->setText(\n        answer);\n"
                "    okButton_->setText(site.name);  // a button is never rich\n"
                "    // own text: a count\n"
                '    lblCount_->setText(Ko("%1개").arg(count));\n'
                '    setWindowTitle(QStringLiteral("즐겨찾기"));\n'
                "    setWindowTitle(PlainTitle(caption));\n"
                "}\n"
                "int main() { return app.exec(); }\n"),
        },
        0, []),
    "a dead-link tooltip straight from the page fails": (
        {"main/dead_links_window.cpp":
         "void F() {\n    row->setToolTip(kNewAddress, FromUtf8(NewAddress(result)));\n}\n"},
        1, ["main/dead_links_window.cpp:2: setToolTip() of 'row'"]),
    "a label given outside text fails, also across lines": (
        {"main/view.cpp": "void F() {\n    lblName_->setText(\n        site.name);\n}\n",
         "main/box.cpp": "QLabel* note = new QLabel;\nvoid G() { note->setText(answer); }\n"},
        1, ["main/view.cpp:2: setText() of 'lblName_'", "main/box.cpp:2: setText() of 'note'"]),
    "a window title or a message text from outside fails": (
        {"main/window.cpp": "void F() {\n    setWindowTitle(category.caption);\n"
                            "    box->setInformativeText(reply);\n}\n"},
        1, ["main/window.cpp:2: setWindowTitle()", "main/window.cpp:3: setInformativeText()"]),
    "a message box built beside Prompts fails": (
        {"main/ask.cpp": "void F() { auto* box = new QMessageBox(this); box->open(); }\n"},
        1, ["main/ask.cpp:1: a message box outside Prompts"]),
    "modal and nested loops fail": (
        {"main/loops.cpp": (
            "void F() {\n"
            "    dialog.exec();\n"
            "    menu->exec(QCursor::pos());\n"
            "    QEventLoop loop;\n"
            "    QCoreApplication::processEvents();\n"
            '    QMessageBox::warning(this, "t", "x");\n'
            '    QInputDialog::getText(this, "t", "x");\n'
            '    QFileDialog::getOpenFileName(this);\n'
            "}\n")},
        1, ["main/loops.cpp:2: exec()", "main/loops.cpp:3: exec()", "main/loops.cpp:4: a QEventLoop",
            "main/loops.cpp:5: processEvents", "main/loops.cpp:6: a static dialog helper",
            "main/loops.cpp:7: a static dialog helper", "main/loops.cpp:8: a static dialog helper"]),
    "a loop named in a comment or a string is no loop; a marked drag is let through": (
        {"main/quiet.cpp": (
            "// never dialog.exec() here, nor processEvents\n"
            'const char* kWhy = "QEventLoop";\n'
            "void F() { drag->exec(Qt::MoveAction);  // nested loop allowed: Qt's only drag\n}\n")},
        0, []),
}


class CheckUiRulesTest(unittest.TestCase):
    def test_cases(self):
        for name, (files, code, texts) in CASES.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                src = pathlib.Path(folder) / "src"
                for rel, text in files.items():
                    path = src / rel
                    path.parent.mkdir(parents=True, exist_ok=True)
                    path.write_text(text, encoding="utf-8")
                run = subprocess.run([sys.executable, str(SCRIPT), "--src", str(src)],
                                     capture_output=True, text=True)
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)
                for text in texts:
                    self.assertIn(text, run.stdout)

    def test_the_real_tree_passes(self):
        run = subprocess.run([sys.executable, str(SCRIPT)], capture_output=True, text=True)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
