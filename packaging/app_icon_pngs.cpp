// Writes the program's icon, as the program draws it, into a hicolor icon
// theme tree: OUT/NxN/apps/favorite.png for each size the desktop asks for.
// Run at build time on the offscreen platform.
#include <QGuiApplication>
#include <QPixmap>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <filesystem>

#include "app/skin.h"

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s HICOLOR_FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path out = argv[1];
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const std::string name = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path folder = out / name / "apps";
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        const std::filesystem::path file = folder / "favorite.png";
        if (ec || !fav::AppIconPixmap(size).save(QString::fromStdString(file.string()), "PNG")) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], file.c_str());
            return 1;
        }
    }
    return 0;
}
