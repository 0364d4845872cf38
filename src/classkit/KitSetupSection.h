#pragma once

#include <QUuid>
#include <QWidget>

#include <functional>
#include <map>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace zelvo {

struct KitItem;
class SetupToggle;

// The class material card of the set-up panel: the kit's items with editable names, a field for a
// link, buttons to add files and to empty the list, the switch for copying files into the class
// folder, and file drops. Every change goes straight to ClassKit::shared(), which saves it. Lives on
// the GUI thread.
class KitSetupSection : public QWidget {
    Q_OBJECT
public:
    explicit KitSetupSection(QWidget* parent = nullptr);

    // A row's name, read from and written to the kit by the item's id; an item that is gone reads ""
    // and takes no writes.
    struct TextBinding {
        std::function<QString()> get;
        std::function<void(const QString&)> set;
    };
    static TextBinding binding(const KitItem& item);

    // Adds the link in the field: on success the field empties, otherwise the error line shows.
    void addLink();

    QLabel* hint() const { return hint_; }
    QLineEdit* linkField() const { return link_; }
    QPushButton* addLinkButton() const { return addLink_; }
    QLabel* errorLine() const { return error_; }
    QPushButton* addFilesButton() const { return addFiles_; }
    QPushButton* emptyButton() const { return empty_; }
    SetupToggle* copySwitch() const { return copy_; }
    // The name fields of the rows, in list order.
    QList<QLineEdit*> nameFields() const;
    // The remove button of a row.
    QWidget* removeButton(int row) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void scheduleSync();
    void sync();
    void setBadLink(bool bad);

    QLabel* hint_;
    QVBoxLayout* rows_;
    QLineEdit* link_;
    QPushButton* addLink_;
    QLabel* error_;
    QPushButton* addFiles_;
    QPushButton* empty_;
    SetupToggle* copy_;
    std::vector<QUuid> shownIds_;
    bool syncPending_ = false;
};

} // namespace zelvo
