#pragma once

#include <QWidget>

#include <filesystem>

class QLabel;
class QVariantAnimation;

namespace zelvo {

class DoduzezButton;
class Library;
class StyledButton;

// The screen the library shows while it holds no recordings: the product name set large with the
// mark above it, a chalk underline, "Grabar ahora" and the whiteboard button, the shortcut and
// folder caption, and the tilted board drawing. When it first appears the mark slides in, the
// underline draws itself and the drawing turns and rises into place on one spring. Lives on the GUI
// thread.
class EmptyLibrary : public QWidget {
    Q_OBJECT
public:
    explicit EmptyLibrary(QWidget* parent = nullptr);
    explicit EmptyLibrary(Library& library, QWidget* parent = nullptr);

    // Whether the entrance has been triggered; it never goes back.
    bool appeared() const { return appear_; }
    // How far the entrance has gone along its spring (0 before it, 1 once settled; it may overshoot
    // on the way).
    double entrance() const { return progress_; }
    bool isSettled() const;

    // The animated values at the current point of the entrance.
    double logoOffset() const;
    double logoOpacity() const;
    double underlineWidth() const;
    double boardAngle() const;
    double boardOpacity() const;
    double boardOffset() const;

    StyledButton* recordButton() const { return record_; }
    DoduzezButton* doduzezButton() const { return doduzez_; }
    QLabel* caption() const { return caption_; }

    // "Atajo: Ctrl+G desde cualquier app · Los videos se guardan en <parent> › <folder>".
    static QString captionText(const std::filesystem::path& folder);

    // The spring of the entrance (response 0.9 s, damping 0.8) at a time in seconds.
    static double spring(double seconds);
    static constexpr int entranceMs = 1600;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setProgress(double progress);

    bool appear_ = false;
    double progress_ = 0;
    QVariantAnimation* animation_;
    QWidget* logo_;
    QWidget* underline_;
    QWidget* slot_;
    QWidget* stage_;
    StyledButton* record_;
    DoduzezButton* doduzez_;
    QLabel* caption_;
};

} // namespace zelvo
