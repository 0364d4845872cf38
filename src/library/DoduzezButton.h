#pragma once

#include <QAbstractButton>

class QTimer;

namespace zelvo {

class DoduzezLauncher;

// The whiteboard button of the library header and the empty library screen: "Zelvo Doduzez" with its
// symbol, a spinner and "Abriendo…" while the server starts, and a mint dot while it runs. Absent
// while the whiteboard is not part of the program. Lives on the GUI thread.
class DoduzezButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit DoduzezButton(QWidget* parent = nullptr);
    DoduzezButton(DoduzezLauncher& launcher, QWidget* parent = nullptr);

    enum class Look { idle, starting, running };
    Look look() const { return look_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    void follow();

    DoduzezLauncher& launcher_;
    Look look_ = Look::idle;
    int spinnerStep_ = 0;
    QTimer* spinner_;
};

} // namespace zelvo
