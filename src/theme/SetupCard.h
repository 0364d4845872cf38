#pragma once

#include <QString>
#include <QWidget>

#include <vector>

class QAbstractButton;
class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace zelvo {

// A rounded card of the set-up panel whose header opens and closes its body. Whether it is open is kept
// in the standard user defaults under "panel." + key, as a Bool, so a card made later with the same key
// (after a restart too) starts as the user left it; a stored value that is not a Bool is ignored and
// openByDefault applies. Opening turns the header's chevron down and fades the body in over 0.2 s;
// closing does the reverse. GUI thread.
class SetupCard : public QWidget {
    Q_OBJECT
public:
    // The card takes ownership of the content widgets, stacked 10 points apart in the body.
    SetupCard(const QString& title, const QString& symbol, const QString& key, bool openByDefault,
              const std::vector<QWidget*>& content, QWidget* parent = nullptr);

    // The user-defaults key of a card key.
    static QString defaultsKey(const QString& key);

    QString title() const { return title_; }
    // Callers may put a count into the title.
    void setTitle(const QString& title);
    const QString& symbol() const { return symbol_; }
    const QString& key() const { return key_; }
    bool isOpen() const { return open_; }
    // The header's action: flips open and stores the new value.
    void toggle();

    QAbstractButton* header() const { return header_; }
    QWidget* body() const { return body_; }
    // Rotation of the chevron in degrees: -90 (pointing right) closed, 0 (pointing down) open.
    double chevronAngle() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void animate();

    QString title_;
    QString symbol_;
    QString key_;
    bool open_;
    double progress_; // 0 closed … 1 open
    QAbstractButton* header_;
    QWidget* body_;
    QGraphicsOpacityEffect* fade_ = nullptr;
    QVariantAnimation* animation_;
};

} // namespace zelvo
