#include "presenter/ScriptCard.h"

#include "presenter/ScriptEditor.h"
#include "settings/Prefs.h"
#include "theme/SetupToggle.h"
#include "theme/Theme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace zelvo {

namespace {

// The editor's dark rounded ground, 6 points around the text. GUI thread.
class EditorGround : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0, 0, 0, qRound(0.25 * 255)));
        p.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

} // namespace

ScriptSetupSection::ScriptSetupSection(QWidget* parent) : ScriptSetupSection(Prefs::shared(), parent) {}

ScriptSetupSection::ScriptSetupSection(Prefs& prefs, QWidget* parent)
    : QWidget(parent), prefs_(prefs), hint_(new QLabel(this)), editor_(new ScriptEditor()),
      cutNote_(Theme::plainLabel(QStringLiteral("Se recortó el guion: caben hasta un millón de caracteres."), 11,
                                 Theme::amber(), this)),
      toggle_(new SetupToggle(QStringLiteral("Mostrar el guion al grabar"), prefs.prompterOn, std::nullopt, this)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    hint_->setTextFormat(Qt::PlainText);
    hint_->setText(QStringLiteral("Escribe o pega lo que vas a decir. Mientras grabas, sube solo debajo de la "
                                  "cámara y no sale en el video."));
    hint_->setWordWrap(true);
    hint_->setFont(Theme::systemFont(11));
    QPalette hintPalette = hint_->palette();
    hintPalette.setColor(QPalette::WindowText, Theme::muted());
    hint_->setPalette(hintPalette);
    column->addWidget(hint_);

    auto* ground = new EditorGround(this);
    ground->setFixedHeight(120);
    auto* inset = new QVBoxLayout(ground);
    inset->setContentsMargins(6, 6, 6, 6);
    inset->addWidget(editor_);
    editor_->setParent(ground);
    editor_->setFont(Theme::systemFont(12));
    editor_->setFrameShape(QFrame::NoFrame);
    editor_->viewport()->setAutoFillBackground(false);
    QPalette editorPalette = editor_->palette();
    editorPalette.setColor(QPalette::Base, Qt::transparent);
    editorPalette.setColor(QPalette::Text, Theme::sand());
    editor_->setPalette(editorPalette);
    editor_->setScript(prefs_.scriptText);
    column->addWidget(ground);
    cutNote_->setWordWrap(true);
    cutNote_->setVisible(prefs_.scriptWasCut());
    column->addWidget(cutNote_);

    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        const QString text = editor_->script();
        if (text != prefs_.scriptText.get()) {
            storing_ = true;
            prefs_.scriptText = text;
            storing_ = false;
        }
    });
    // A script set elsewhere (a settings profile), or cut to fit, shows here; the editor's own edits are
    // already there unless the store cut them (it only ever shortens), so the whole script is not joined
    // again at every keystroke.
    prefs_.scriptText.observe(this, [this](const QString& text) {
        if ((!storing_ || prefs_.scriptWasCut()) && text != editor_->script()) {
            editor_->setScript(text);
        }
        cutNote_->setVisible(prefs_.scriptWasCut());
    });

    column->addWidget(toggle_);
}

} // namespace zelvo
