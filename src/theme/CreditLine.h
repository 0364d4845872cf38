#pragma once

#include <QWidget>

class QAbstractButton;

namespace zelvo {

// The maker's credit line: the credit text, a middle dot and a link to the maker's website that opens
// in the default browser. Only the link takes clicks. Lives on the GUI thread.
class CreditLine : public QWidget {
    Q_OBJECT
public:
    explicit CreditLine(QWidget* parent = nullptr);

    QAbstractButton* link() const { return link_; }

private:
    QAbstractButton* link_;
};

} // namespace zelvo
