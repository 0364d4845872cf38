#include "theme/Dimmed.h"

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace zelvo {

namespace {

constexpr double kDimmedOpacity = 0.4;
constexpr const char* kDimmedProperty = "zelvo.dimmed";

} // namespace

void dimmed(QWidget* view, bool dim) {
    if (view == nullptr) {
        return;
    }
    view->setEnabled(!dim);
    view->setProperty(kDimmedProperty, dim);
    if (dim) {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
        if (effect == nullptr) {
            effect = new QGraphicsOpacityEffect(view);
            view->setGraphicsEffect(effect);
        }
        effect->setOpacity(kDimmedOpacity);
    } else if (qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect()) != nullptr) {
        // Full opacity without an effect: an idle effect would still paint the view off-screen.
        view->setGraphicsEffect(nullptr);
    }
}

bool isDimmed(const QWidget* view) {
    return view != nullptr && view->property(kDimmedProperty).toBool();
}

} // namespace zelvo
