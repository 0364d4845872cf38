#include "app/Shortcuts.h"

#include "platform/desktop/Alerts.h"

#include <QLabel>
#include <QMessageBox>
#include <QStringList>

namespace zelvo::Shortcuts {

const std::array<Entry, 15>& list() {
    static const std::array<Entry, 15> entries{{
        {QStringLiteral("Ctrl+G"), QStringLiteral("Empezar o terminar la grabación")},
        {QStringLiteral("Ctrl+P"), QStringLiteral("Pausar o reanudar")},
        {QStringLiteral("Ctrl+M"), QStringLiteral("Marcador")},
        {QStringLiteral("Ctrl+K"), QStringLiteral("Material de la clase")},
        {QStringLiteral("Ctrl+T"), QStringLiteral("Guion (teleprompter): mostrar, empezar o pausar")},
        {QStringLiteral("Ctrl+D"), QStringLiteral("Dibujar sobre la pantalla")},
        {QStringLiteral("Ctrl+B"), QStringLiteral("Mostrar u ocultar la doduzez")},
        {QStringLiteral("Ctrl+C"), QStringLiteral("Cámara completa \u2194 burbuja")},
        {QStringLiteral("Ctrl+1 \u2026 Ctrl+4"),
         QStringLiteral("Vistas: pantalla y burbuja · solo yo · yo al lado · yo en columna")},
        {QStringLiteral("Ctrl+Z"), QStringLiteral("Zoom donde está el mouse / volver")},
        {QStringLiteral("Ctrl++  Ctrl+\u2212"), QStringLiteral("Acercar o alejar un paso")},
        {QStringLiteral("Ctrl+A"), QStringLiteral("Zoom a un área")},
        {QStringLiteral("Ctrl+F"), QStringLiteral("Foco alrededor del mouse")},
        {QStringLiteral("Ctrl+R"), QStringLiteral("Grabar solo una zona")},
        // No global pinch on Linux, and PC keyboards say Alt: the gesture is Alt with the wheel or a
        // two-finger scroll.
        {QStringLiteral("Alt + rueda"), QStringLiteral("Zoom continuo con la rueda o el trackpad")},
    }};
    return entries;
}

namespace {

QString preface() {
    return QStringLiteral("Ctrl es la tecla Control (abajo a la izquierda del teclado). Ctrl+G funciona siempre; "
                          "los demás, mientras grabas.");
}

} // namespace

QString informativeText() {
    QStringList lines;
    for (const Entry& entry : list()) {
        lines << entry.key + u'\t' + entry.description;
    }
    return preface() + QStringLiteral("\n\n") + lines.join(u'\n');
}

QString informativeTable() {
    // A label expands a tab to the next fixed stop, so keys of different lengths ("Ctrl+G", "Alt + rueda")
    // put their descriptions in different columns; a table keeps one column.
    QString html = QStringLiteral("<p>%1</p><table cellspacing=\"0\" cellpadding=\"1\">")
                       .arg(preface().toHtmlEscaped());
    for (const Entry& entry : list()) {
        html += QStringLiteral("<tr><td style=\"white-space: pre; padding-right: 14px\">%1</td><td>%2</td></tr>")
                    .arg(entry.key.toHtmlEscaped(), entry.description.toHtmlEscaped());
    }
    return html + QStringLiteral("</table>");
}

std::unique_ptr<QMessageBox> makeAlert() {
    auto alert = std::make_unique<QMessageBox>();
    alert->setTextFormat(Qt::PlainText);
    alert->setText(QStringLiteral("Atajos de Zelvo Studio"));
    // The informative label guesses its format on its own; it is told, and every text in it is escaped.
    alert->setInformativeText(informativeTable());
    if (auto* informative = alert->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::RichText);
    }
    alert->addButton(QStringLiteral("Listo"), QMessageBox::AcceptRole);
    return alert;
}

void show() {
    const std::unique_ptr<QMessageBox> alert = makeAlert();
    Alerts::exec(*alert);
}

} // namespace zelvo::Shortcuts
