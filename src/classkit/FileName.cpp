#include "classkit/FileName.h"

namespace zelvo::FileName {

Parts split(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) {
        return {name, {}, false};
    }
    return {name.left(dot), name.mid(dot + 1), true};
}

} // namespace zelvo::FileName
