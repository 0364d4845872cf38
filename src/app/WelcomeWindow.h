#pragma once

#include "app/Permissions.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace zelvo {

class Prefs;
class WelcomeView;

// The first-run window that greets the user and walks through the permissions recording needs. Made on
// the first show() and kept for the life of the program; closing it only hides it. "Empezar" (or close())
// marks onboarding as done. Lives on the GUI thread.
class WelcomeWindow : public QObject {
    Q_OBJECT
public:
    // The program's one welcome window, on Prefs::shared(); made on first use.
    static WelcomeWindow& shared();

    explicit WelcomeWindow(Prefs& prefs, Permissions::System system = Permissions::System::real());
    ~WelcomeWindow() override;

    // Builds the window the first time, then brings it to the front.
    void show();
    // Marks onboarding as done and hides the window.
    void close();

    // The window and its content; null before the first show().
    QWidget* window() const { return window_; }
    WelcomeView* view() const { return view_; }

private:
    void build();

    Prefs& prefs_;
    Permissions::System system_;
    QPointer<QWidget> window_;
    WelcomeView* view_ = nullptr;
};

} // namespace zelvo
