#pragma once

#include <QString>

#include <array>
#include <memory>

class QMessageBox;

namespace zelvo {

// The keyboard shortcuts help: a modal alert listing every shortcut. GUI thread.
namespace Shortcuts {

struct Entry {
    QString key;
    QString description;
};

// The 15 shortcuts in the order they are shown.
const std::array<Entry, 15>& list();

// The alert's informative text: the preface, a blank line, then one "key<TAB>description" line per entry.
QString informativeText();

// The same as a table (preface, then one row per entry, each text escaped), as the alert shows it.
QString informativeTable();

// The help alert, ready to run: title "Atajos de Zelvo Studio" and one button, "Listo".
std::unique_ptr<QMessageBox> makeAlert();

// Brings the program to the front and runs the help alert modally.
void show();

} // namespace Shortcuts

} // namespace zelvo
