#pragma once

#include "settings/SettingEnums.h"

#include <QAbstractButton>
#include <QWidget>

#include <array>
#include <vector>

class QComboBox;
class QColorDialog;
class QGridLayout;
class QLabel;

namespace zelvo {

class Prefs;
class SegmentedPicker;
class SetupToggle;
class TrackSlider;

// The rows that shape the camera bubble, the body of the set-up panel's card "Burbuja de cámara". Every
// control writes its setting of Prefs and follows it, so changes made elsewhere (the bubble's own menu,
// a profile) show at once. The rows never talk to the bubble window. All of them live on the GUI thread.

// Size and shape, and, for the two rectangular shapes, the corner rounding.
class BubbleShapeRows : public QWidget {
    Q_OBJECT
public:
    explicit BubbleShapeRows(Prefs& prefs, QWidget* parent = nullptr);

    SegmentedPicker* sizePicker() const { return size_; }
    SegmentedPicker* shapePicker() const { return shape_; }
    QWidget* cornerRow() const { return cornerRow_; }
    TrackSlider* cornerSlider() const { return corner_; }
    // Slider positions per unit of cornerFraction (0 … 0.5 spans 0 … 1000).
    static constexpr int sliderScale = 2000;

private:
    void refresh();

    Prefs& prefs_;
    SegmentedPicker* size_;
    SegmentedPicker* shape_;
    QWidget* cornerRow_;
    TrackSlider* corner_;
};

// Ring style, soft shadow and ring weight.
class BubbleBorderRows : public QWidget {
    Q_OBJECT
public:
    explicit BubbleBorderRows(Prefs& prefs, QWidget* parent = nullptr);

    QComboBox* stylePicker() const { return style_; }
    SetupToggle* shadowToggle() const { return shadow_; }
    SegmentedPicker* weightPicker() const { return weight_; }

private:
    void refresh();

    Prefs& prefs_;
    QComboBox* style_;
    SetupToggle* shadow_;
    SegmentedPicker* weight_;
};

// A clickable choice that draws itself marked while it is the selected one.
class ChoiceTile : public QAbstractButton {
    Q_OBJECT
public:
    explicit ChoiceTile(QWidget* parent = nullptr);
    bool isSelected() const { return selected_; }
    void setSelected(bool selected);

private:
    bool selected_ = false;
};

// A palette of the chameleon ring: its colours as a capsule over its title.
class PaletteTile : public ChoiceTile {
    Q_OBJECT
public:
    PaletteTile(ChameleonPalette palette, QWidget* parent = nullptr);
    ChameleonPalette palette() const { return palette_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ChameleonPalette palette_;
};

// A preset ring colour: an 18-point dot, ringed in white while selected.
class Swatch : public ChoiceTile {
    Q_OBJECT
public:
    Swatch(int index, QWidget* parent = nullptr);
    int index() const { return index_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int index_;
};

// The ring's colours: the palette grid for the chameleon ring, the preset swatches and a free colour for
// the other rings, nothing without a ring.
class BubbleColorRows : public QWidget {
    Q_OBJECT
public:
    static constexpr int minimumTileWidth = 70;
    static constexpr int gridSpacing = 6;

    explicit BubbleColorRows(Prefs& prefs, QWidget* parent = nullptr);

    QWidget* paletteGrid() const { return grid_; }
    QWidget* swatchRow() const { return swatchRow_; }
    PaletteTile* tile(ChameleonPalette palette) const;
    Swatch* swatch(int index) const;
    QAbstractButton* colorWell() const { return well_; }
    // The colour the free colour well shows.
    QColor wellColor() const;
    // How many palette tiles share a row of the grid at its width.
    int gridColumns() const { return columns_; }
    // What choosing a colour in the colour dialog does.
    void pickColor(const QColor& color);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void layOutGrid(int width);
    void openColorDialog();

    Prefs& prefs_;
    QWidget* grid_;
    QGridLayout* gridLayout_;
    std::vector<PaletteTile*> tiles_;
    QWidget* swatchRow_;
    std::vector<Swatch*> swatches_;
    QAbstractButton* well_;
    QColorDialog* dialog_ = nullptr;
    int columns_ = 0;
};

// The card body: the three groups of rows and a hint on the bubble's own controls.
class BubbleSettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit BubbleSettingsSection(Prefs& prefs, QWidget* parent = nullptr);

    BubbleShapeRows* shapeRows() const { return shape_; }
    BubbleBorderRows* borderRows() const { return border_; }
    BubbleColorRows* colorRows() const { return color_; }

private:
    BubbleShapeRows* shape_;
    BubbleBorderRows* border_;
    BubbleColorRows* color_;
};

} // namespace zelvo
