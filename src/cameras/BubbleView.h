#pragma once

#include "cameras/RingBand.h"
#include "platform/devices/PreviewSurface.h"
#include "presenter/NameTag.h"
#include "settings/Prefs.h"
#include "settings/SettingEnums.h"

#include <QColor>
#include <QElapsedTimer>
#include <QImage>
#include <QPainterPath>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;

namespace zelvo {

// The camera bubble's content: the live picture clipped to a circle or rounded rectangle, with a drop
// shadow, a coloured halo, a ring that reacts to the microphone level and the presenter's name tag, all
// drawn in a transparent margin of `pad` points around the video. Presses drag the window (they pass on
// to the panel), a double click and a right click go to the owner, hovering is reported. Lives on the
// GUI thread.
class BubbleView : public QWidget {
    Q_OBJECT
public:
    static constexpr double pad = 22;

    // What the ring draws for the current style, level and weight: widths in points, opacities 0…1.
    struct RingLook {
        bool ring = false;    // the solid ring (fine, classic)
        bool rainbow = false; // the colour ring (chameleon)
        bool glow = false;    // the glowing outline (aurora, chameleon)
        bool halo = false;    // the coloured halo around the shape
        double ringWidth = 0;
        double ringOpacity = 1;
        double rainbowWidth = 0;
        double glowWidth = 0;
        double glowOpacity = 1;       // aurora: the outline's opacity
        double glowShadowOpacity = 0; // the glow's own light
    };

    explicit BubbleView(std::shared_ptr<PreviewSurface> preview, QWidget* parent = nullptr);
    ~BubbleView() override;

    std::function<void()> onDoubleClick;
    std::function<void(bool)> onHover;
    // Supplies the right-click menu; the view shows it and deletes it afterwards.
    std::function<QMenu*()> menuProvider;
    // Seconds on the ring's animation clock; tests set their own.
    std::function<double()> clock;

    BubbleShape shape() const { return shape_; }
    void setShape(BubbleShape shape);
    bool cameraOnly() const { return cameraOnly_; }
    void setCameraOnly(bool cameraOnly);
    bool softShadow() const { return softShadow_; }
    void setSoftShadow(bool soft);
    double corner() const { return corner_; }
    void setCorner(double corner);
    double weight() const { return weight_; }
    void setWeight(double weight);
    RingStyle style() const { return style_; }
    void setStyle(RingStyle style);
    const QColor& ringColor() const { return ringColor_; }
    void setRingColor(const QColor& color);
    const std::vector<QColor>& chameleonColors() const { return chameleonColors_; }
    void setChameleonColors(std::vector<QColor> colors);
    const std::optional<NameTag::Text>& nameTag() const { return nameTag_; }
    void setNameTag(std::optional<NameTag::Text> tag);
    // The ring's colour, palette, style, weight, corner and shadow from the settings; both bubbles share them.
    void applyRingLook(const Prefs& prefs);

    // The microphone level 0…1; the ring eases to it over 0.12 s.
    void setLevel(double level);
    double level() const { return level_; }
    RingLook look() const;

    // The first chameleon colour in the chameleon style, else the ring colour.
    QColor accentColor() const;

    // Hands the live picture to another painter (the presenter window) until it is taken back; while
    // lent, the bubble paints no picture.
    std::shared_ptr<PreviewSurface> lendPreview();
    void takeBackPreview();
    bool isLent() const { return lent_; }
    const std::shared_ptr<PreviewSurface>& preview() const { return preview_; }
    void setMirrored(bool on);
    // After a display change: picks up the new pixel scale, keeping the mirroring.
    void reconnect();

    // The video's rectangle and outline in the view's coordinates.
    QRectF videoRect() const;
    QPainterPath outline() const;
    // The name tag's rectangle in the view's coordinates; none while it is hidden.
    std::optional<QRectF> nameFrame() const;
    // How often the name tag was rendered.
    int nameRenders() const { return nameRenders_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    RingStyle effectiveStyle() const;
    RingLook lookAt(double level) const;
    double shownLevel() const;
    bool levelEasing() const;
    double cornerRadius(double side) const;
    void restyle();
    void relayout();
    void layoutNameTag();
    void updateAnimationTimer();
    void frameArrived();
    void tick();
    QRegion ringRegion() const;
    // The part of the view that the picture always covers, none while it is lent.
    std::optional<QRect> coveredRect() const;
    QSize pixelSize() const;
    QImage blurredShape(double radius, const QColor& color) const;
    std::optional<QColor> haloTint(double t) const;
    void prepareBackdrop(double t);
    void listHalo();
    void prepareOutline();
    void preparePicture();
    void prepareBand();
    void blendPicture();
    bool blendLiveFrame();
    double seconds() const;
    QColor paletteColorAt(double t, double phase) const;

    std::shared_ptr<PreviewSurface> preview_;
    bool lent_ = false;
    BubbleShape shape_ = BubbleShape::circle;
    bool cameraOnly_ = false;
    bool softShadow_ = true;
    double corner_ = 0.2;
    double weight_ = 1.0;
    RingStyle style_ = RingStyle::chameleon;
    QColor ringColor_;
    std::vector<QColor> chameleonColors_;
    std::optional<NameTag::Text> nameTag_;

    double level_ = 0;
    // The shown level eases from levelFrom_ to level_, starting at levelSince_.
    double levelFrom_ = 0;
    QElapsedTimer levelSince_;

    QImage nameImage_;
    QSizeF nameSize_;
    QString nameKey_;
    std::optional<QRectF> nameFrame_;
    int nameRenders_ = 0;

    // Repaints while the ring moves, about 30 times a second; a camera frame that comes in takes the
    // tick's place.
    QTimer animationTimer_;
    QElapsedTimer sincePaint_;

    // What stays from frame to frame, at the window's pixel scale. The drop shadow and the halo's
    // blurred shape are kept apart (their alpha only) and made again when the outline or the style
    // change; the backdrop is both, with only the halo's pixels that show tinted again when the tint moves.
    QImage shadowLayer_;
    QImage haloLayer_;
    // What the shadow and halo layers were drawn from.
    struct LayerKey {
        QSize pixels;
        double scale = 1;
        QSize points;
        BubbleShape shape = BubbleShape::circle;
        double corner = 0;
        bool softShadow = false;
        bool cameraOnly = false;
        bool halo = false;
        bool operator==(const LayerKey&) const = default;
    };
    std::optional<LayerKey> layersKey_;
    QImage backdrop_;
    // The halo's pixels that show, with the shadow's and the halo's alpha: all a new tint changes.
    struct HaloPixel {
        uint32_t offset;
        uint16_t under; // the halo's share under the shadow for an opaque tint, in 255ths of 255ths
        uint8_t shadow;
        uint8_t halo;
    };
    std::vector<HaloPixel> haloPixels_;
    std::optional<QRgb> backdropTint_; // the tint the backdrop's halo is in; none for the shadow alone
    bool backdropValid_ = false;
    // The latest camera frame cropped, scaled and cut to the outline, once per frame.
    QImage picture_;
    QImage outlineMask_;
    // Per pixel row of the view, the columns the outline touches and those it covers whole, where the
    // picture hides everything under it. Empty runs sit at the row's end.
    struct OutlineRow {
        int edgeFrom;
        int wholeFrom;
        int wholeTo;
        int edgeTo;
        size_t edgeAlpha; // where the row's smooth edge starts in edgeAlpha_, left part first
    };
    std::vector<OutlineRow> outlineRows_;
    // The mask's alpha along the smooth edge, row by row: read in order, not across the whole mask.
    std::vector<uint8_t> edgeAlpha_;
    bool pictureStale_ = true;    // picture_ must be made again before it is blended
    bool frameSincePaint_ = false; // a camera frame came since the last paint: the whole bubble is repainted
    RingBand band_;
    // The composed picture of the last paint.
    QImage frame_;
};

} // namespace zelvo
