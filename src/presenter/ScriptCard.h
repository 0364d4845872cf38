#pragma once

#include <QWidget>

class QLabel;

namespace zelvo {

class Prefs;
class ScriptEditor;
class SetupToggle;

// The set-up panel's script card: a hint, an editor bound to the script setting and the switch that
// shows the teleprompter when a recording starts. Edits go straight to the settings; a note under the
// editor says when the script was too long and was cut (typed, pasted, kept from an older version or set by a
// settings profile). GUI thread.
class ScriptSetupSection : public QWidget {
    Q_OBJECT
public:
    explicit ScriptSetupSection(Prefs& prefs, QWidget* parent = nullptr);
    explicit ScriptSetupSection(QWidget* parent = nullptr);

    QLabel* hint() const { return hint_; }
    ScriptEditor* editor() const { return editor_; }
    QLabel* cutNote() const { return cutNote_; }
    SetupToggle* showToggle() const { return toggle_; }

private:
    Prefs& prefs_;
    QLabel* hint_;
    ScriptEditor* editor_;
    QLabel* cutNote_;
    bool storing_ = false; // the editor's own text is being stored
    SetupToggle* toggle_;
};

} // namespace zelvo
