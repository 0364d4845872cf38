#include "setup/SetupBindings.h"

namespace zelvo {

void fillPicker(QComboBox* picker, const std::vector<Choice>& choices, const QVariant& selected) {
    const QSignalBlocker blocker(picker);
    picker->clear();
    for (const Choice& choice : choices) {
        picker->addItem(choice.text, choice.tag);
    }
    selectTag(picker, selected);
}

void selectTag(QComboBox* picker, const QVariant& selected) {
    const QSignalBlocker blocker(picker);
    int found = -1;
    for (int i = 0; i < picker->count(); ++i) {
        if (picker->itemData(i) == selected) {
            found = i;
            break;
        }
    }
    picker->setCurrentIndex(found);
}

} // namespace zelvo
