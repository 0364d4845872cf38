#include "presenter/ControlBarWidgets.h"

#include "presenter/BarDevices.h"
#include "presenter/Teleprompter.h"
#include "settings/Prefs.h"
#include "settings/RecorderLink.h"

namespace zelvo {

PhoneBarButton::PhoneBarButton(QWidget* parent)
    : BarButton(QStringLiteral("iphone"), QString(), false,
                [] {
                    if (BarDevices::shared().togglePhone) {
                        BarDevices::shared().togglePhone();
                    }
                },
                parent) {
    refresh();
}

void PhoneBarButton::refresh() {
    const bool shown = BarDevices::shared().phoneVisible;
    // On Linux the phone's screen arrives as a video capture device, not over a cable of its own.
    setHelp(shown ? QStringLiteral("Quitar el celular del video")
                  : QStringLiteral("Mostrar tu celular (llega como cámara: capturadora o cámara virtual)"));
    setOn(shown);
}

PrompterBarButton::PrompterBarButton(QWidget* parent)
    : BarButton(QStringLiteral("text.viewfinder"), QString(), false,
                [] {
                    // The screen as it is at the moment of the click.
                    Teleprompter& prompter = Teleprompter::shared();
                    if (prompter.visible) {
                        prompter.hide();
                    } else {
                        prompter.show(RecorderLink::shared().screenOfRecording());
                    }
                },
                parent) {
    refresh();
}

void PrompterBarButton::refresh() {
    setVisible(Teleprompter::shared().hasScript());
    const bool shown = Teleprompter::shared().visible;
    setHelp(shown ? QStringLiteral("Ocultar el guion (Ctrl+T para empezar o pausar)") : QStringLiteral("Mostrar el guion (Ctrl+T)"));
    setOn(shown);
}

} // namespace zelvo
