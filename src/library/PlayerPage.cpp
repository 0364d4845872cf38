#include "library/PlayerPage.h"

#include "library/Library.h"

#include <QVBoxLayout>

namespace zelvo {

PlayerPage::PlayerPage(Recording recording, std::function<void()> onBack, QWidget* parent)
    : PlayerPage(std::move(recording), std::move(onBack), Library::shared(), parent) {}

PlayerPage::PlayerPage(Recording recording, std::function<void()> onBack, Library& library, QWidget* parent)
    : QWidget(parent), library_(library), onBack_(std::move(onBack)), recording_(std::move(recording)) {
    new QVBoxLayout(this);
}

PlayerPage::~PlayerPage() = default;

void PlayerPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
}

} // namespace zelvo
