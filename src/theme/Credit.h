#pragma once

#include <QString>
#include <QUrl>

namespace zelvo {

// The maker's credit shown at the foot of the welcome window and the library, in the About panel and
// in the menus. Created once on first use; readable from any thread.
namespace Credit {

// "Elaborado por " and the maker's name.
const QString& text();
// The host name of the maker's website, as shown to the user.
const QString& site();
// The secure address of the maker's website.
const QUrl& url();

} // namespace Credit

} // namespace zelvo
