#include "NoiseDesktop.h"

#include <QPainter>

#include <random>

namespace zelvo::test {

QImage noisePicture(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> noise(-20, 20);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // One draw per statement: the order of the draws must not depend on the compiler.
            const int r = 150 + 50 * x / width + noise(random);
            const int g = 110 + 70 * y / height + noise(random);
            const int b = 190 - 60 * (x + y) / (width + height) + noise(random);
            row[x] = qRgb(r, g, b);
        }
    }
    return picture;
}

DesktopPictureWindow::DesktopPictureWindow(QImage picture) : picture_(std::move(picture)) {
    // Never focused: openbox lifts a focused undecorated window of the screen's size over every other,
    // desktop type or not.
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_X11NetWmWindowTypeDesktop);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(0, 0, picture_.width(), picture_.height());
}

void DesktopPictureWindow::paintEvent(QPaintEvent*) { QPainter(this).drawImage(0, 0, picture_); }

} // namespace zelvo::test
