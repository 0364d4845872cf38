#include "app/Shortcuts.h"

#include <QLabel>
#include <QMessageBox>
#include <QStringList>

namespace zelvo::Shortcuts {

const std::array<Entry, 15>& list() {
    static const std::array<Entry, 15> entries{{
        {QStringLiteral("\u2303G"), QStringLiteral("Empezar o terminar la grabación")},
        {QStringLiteral("\u2303P"), QStringLiteral("Pausar o reanudar")},
        {QStringLiteral("\u2303M"), QStringLiteral("Marcador")},
        {QStringLiteral("\u2303K"), QStringLiteral("Material de la clase")},
        {QStringLiteral("\u2303T"), QStringLiteral("Guion (teleprompter): mostrar, empezar o pausar")},
        {QStringLiteral("\u2303D"), QStringLiteral("Dibujar sobre la pantalla")},
        {QStringLiteral("\u2303B"), QStringLiteral("Mostrar u ocultar la doduzez")},
        {QStringLiteral("\u2303C"), QStringLiteral("Cámara completa \u2194 burbuja")},
        {QStringLiteral("\u23031 \u2026 \u23034"),
         QStringLiteral("Vistas: pantalla y burbuja · solo yo · yo al lado · yo en columna")},
        {QStringLiteral("\u2303Z"), QStringLiteral("Zoom donde está el mouse / volver")},
        {QStringLiteral("\u2303+  \u2303\u2212"), QStringLiteral("Acercar o alejar un paso")},
        {QStringLiteral("\u2303A"), QStringLiteral("Zoom a un área")},
        {QStringLiteral("\u2303F"), QStringLiteral("Foco alrededor del mouse")},
        {QStringLiteral("\u2303R"), QStringLiteral("Grabar solo una zona")},
        // No global pinch on Linux, and PC keyboards say Alt: the gesture is Alt with the wheel or a
        // two-finger scroll.
        {QStringLiteral("Alt + rueda"), QStringLiteral("Zoom continuo con la rueda o el trackpad")},
    }};
    return entries;
}

QString informativeText() {
    QStringList lines;
    for (const Entry& entry : list()) {
        lines << entry.key + u'\t' + entry.description;
    }
    return QStringLiteral("\u2303 es la tecla Control (abajo a la izquierda del teclado). \u2303G funciona siempre; "
                          "los demás, mientras grabas.") +
           QStringLiteral("\n\n") + lines.join(u'\n');
}

std::unique_ptr<QMessageBox> makeAlert() {
    auto alert = std::make_unique<QMessageBox>();
    alert->setTextFormat(Qt::PlainText);
    alert->setText(QStringLiteral("Atajos de Zelvo Studio"));
    alert->setInformativeText(informativeText());
    // The informative label guesses its format on its own; the list is plain text.
    if (auto* informative = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
    }
    alert->addButton(QStringLiteral("Listo"), QMessageBox::AcceptRole);
    return alert;
}

void show() {
    const std::unique_ptr<QMessageBox> alert = makeAlert();
    alert->show();
    alert->raise();
    alert->activateWindow();
    alert->exec();
}

} // namespace zelvo::Shortcuts
