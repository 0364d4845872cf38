#pragma once

#include "platform/core/Published.h"
#include "platform/desktop/FloatingPanel.h"
#include "platform/geometry/Screens.h"
#include "presenter/ScriptLayout.h"
#include "settings/Prefs.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QTimer;
class QToolButton;

namespace zelvo {

class PrompterScrollView;
class PrompterControls;

// The script in a small floating panel at the top of the recorded screen, scrolling up at a steady,
// adjustable speed while the presenter reads it; never part of the recording. GUI thread.
class Teleprompter : public ObservableObject {
    Q_OBJECT
public:
    static Teleprompter& shared();

    static constexpr double speedStep = 8, minSpeed = Prefs::prompterSpeedBounds.low,
                            maxSpeed = Prefs::prompterSpeedBounds.high;
    static constexpr double fontStep = 4, minFont = Prefs::prompterFontBounds.low,
                            maxFont = Prefs::prompterFontBounds.high;

    Published<bool> visible{false, this};
    Published<bool> playing{false, this};

    // The script holds more than white space and line breaks.
    bool hasScript() const;
    // Shows the panel on the screen (the main screen when none is given); does nothing without a script.
    void show(std::optional<Screen> screen);
    void hide();
    void toggle(std::optional<Screen> screen);
    void togglePlay();
    void play();
    // As above, at a given moment (host-clock seconds): the scroll counts from it.
    void togglePlay(double now);
    void play(double now);
    void pause();
    void faster();
    void slower();
    void biggerText();
    void smallerText();

    // The panel's height for a text size: four lines and the controls.
    static double panelHeight(double fontSize);

    // One step of the scroll: moves the text by the time passed since the last step (host-clock
    // seconds) at the set speed and stops at the end of the script. The panel's timer calls it every
    // 1/60 s with HostClock::now().
    void tick(double now);

    // The panel, once built; null before the first show.
    FloatingPanel* panel() const { return panel_; }
    PrompterScrollView* scrollView() const { return scroll_; }
    // How far the text has scrolled, in points from its top.
    double scrollOffset() const;
    bool timerRunning() const;

private:
    Teleprompter();
    bool make();
    void loadText();
    void setTextSize(double size);
    void layoutPanel();

    QPointer<FloatingPanel> panel_;
    QPointer<PrompterScrollView> scroll_;
    QPointer<QLabel> marker_;
    QPointer<PrompterControls> controls_;
    QPointer<QTimer> timer_;
    double lastTick_;
};

// The script's text view: shows the lines that fit whole between its edges, laying the text out only a
// little ahead of what is shown. A press on it calls onClick and does nothing else; the wheel scrolls as
// usual. GUI thread.
class PrompterScrollView : public QWidget {
    Q_OBJECT
public:
    explicit PrompterScrollView(QWidget* parent = nullptr);

    std::function<void()> onClick;

    // The text with its look; the laid-out lines and the scroll position stay when nothing changed.
    void setScript(const QString& text, const QFont& font, const QColor& colour, double lineGap, double inset);
    // Scrolls to y points from the top of the text, within the text; true when that is its end.
    bool scrollTo(double y);
    // Kept as a fraction: a tick moves less than one point.
    double offset() const { return offset_; }
    const ScriptLayout& layout() const { return layout_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    static constexpr double sideInset = 18;
    double textWidth() const { return width() - 2 * sideInset; }
    // Lays the text out again, when next needed, if the width changed.
    void followWidth();

    ScriptLayout layout_;
    QColor colour_;
    // Empty space above and below the text.
    double inset_ = 0;
    double offset_ = 0;
};

// The row of controls under the script: play, speed, text size, the note that the panel is not
// recorded, and close. GUI thread.
class PrompterControls : public QWidget {
    Q_OBJECT
public:
    explicit PrompterControls(Teleprompter& prompter, QWidget* parent = nullptr);

    QToolButton* playButton() const { return play_; }

private:
    void refresh();

    Teleprompter& prompter_;
    QToolButton* play_;
};

} // namespace zelvo
