#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Zelvo Studio"));
    QApplication::setQuitOnLastWindowClosed(false);
    return QApplication::exec();
}
