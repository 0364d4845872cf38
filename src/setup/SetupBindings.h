#pragma once

#include "platform/core/Published.h"
#include "setup/SegmentedPicker.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zelvo {

// Small helpers that tie the set-up panel's controls to settings. GUI thread.

// Calls fn after an assignment that changes the value; assigning the value it already has is ignored.
template <class T>
void onValueChange(const Published<T>& value, QObject* context, std::function<void()> fn) {
    auto last = std::make_shared<T>(value.get());
    value.observe(context, [last, fn = std::move(fn)](const T& now) {
        if (!(now == *last)) {
            *last = now;
            fn();
        }
    });
}

// The choices of a pop-up picker: shown text and tag.
struct Choice {
    QString text;
    QVariant tag;
};

// Fills the pop-up with the choices and selects the one whose tag equals selected; no item is selected
// when none does. Emits no signal.
void fillPicker(QComboBox* picker, const std::vector<Choice>& choices, const QVariant& selected);

// Selects the item whose tag equals selected, or none. Emits no signal.
void selectTag(QComboBox* picker, const QVariant& selected);

// The segment whose value equals current, or none.
template <class T>
std::optional<int> segmentOf(const std::vector<T>& values, const T& current) {
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] == current) {
            return static_cast<int>(i);
        }
    }
    return std::nullopt;
}

// A segmented picker bound to a published setting: a segment writes its value, and the selection
// follows every assignment of the setting.
template <class T>
SegmentedPicker* boundSegments(Published<T>& setting, std::vector<T> values,
                               std::vector<SegmentedPicker::Segment> segments) {
    auto* picker = new SegmentedPicker(std::move(segments));
    auto shared = std::make_shared<std::vector<T>>(std::move(values));
    picker->setSelectedIndex(segmentOf(*shared, setting.get()));
    QObject::connect(picker, &SegmentedPicker::chosen, picker,
                     [&setting, shared](int index) { setting = (*shared)[static_cast<std::size_t>(index)]; });
    setting.observe(picker, [picker, shared](const T& now) { picker->setSelectedIndex(segmentOf(*shared, now)); });
    return picker;
}

} // namespace zelvo
