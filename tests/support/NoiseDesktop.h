#pragma once

#include <QImage>
#include <QWidget>

namespace zelvo::test {

// A still picture in which every pixel differs from its neighbours: seeded noise over gradients, kept
// away from black and from saturated colours so that neither a black box, one of our dark panels nor the
// video's colour conversion can pass for it. The same picture at every call.
QImage noisePicture(int width, int height);

// A full-screen desktop-type window showing a picture: window managers keep it under every other window.
class DesktopPictureWindow : public QWidget {
public:
    explicit DesktopPictureWindow(QImage picture);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QImage picture_;
};

} // namespace zelvo::test
