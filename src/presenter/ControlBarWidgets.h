#pragma once

#include "theme/BarButton.h"

namespace zelvo {

// The control bar's phone button: shows or hides the phone mirror. GUI thread.
class PhoneBarButton : public BarButton {
    Q_OBJECT
public:
    explicit PhoneBarButton(QWidget* parent = nullptr);
    void refresh();
};

// The control bar's script button: shows or hides the teleprompter; hidden while the script is blank.
// GUI thread.
class PrompterBarButton : public BarButton {
    Q_OBJECT
public:
    explicit PrompterBarButton(QWidget* parent = nullptr);
    void refresh();
};

} // namespace zelvo
