#pragma once

#include "platform/media/PixelBuffer.h"

#include <QImage>
#include <QObject>
#include <QRectF>

#include <atomic>
#include <cstdint>
#include <mutex>

class QPainter;

namespace zelvo {

// The latest picture of a camera and whether it is shown mirrored. Frames and the mirror flag may be
// set from any thread; frameChanged() is emitted on the surface's own thread (the GUI thread), at most
// once per turn of its event loop however many frames came in. Painting happens on the GUI thread, in
// whichever widget owns the surface at the time.
class PreviewSurface : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A BGRA frame, made from a camera picture of sourceSize (empty: the frame's own size); nullptr clears
    // the picture.
    void setFrame(PixelBufferRef frame, QSize sourceSize = QSize());
    // Replaces the picture by a copy in memory of its own, so that it outlives the pipeline it came from.
    void keepFrame();
    PixelBufferRef frame() const;
    // The size of the camera's own picture that the frame was made from; empty without a frame.
    QSize sourceSize() const;

    bool mirrored() const { return mirrored_.load(); }
    void setMirrored(bool mirrored);

    // The camera stopped delivering: the picture, if any, is the last one it sent. Cleared by the next
    // frame and by a change of device.
    bool signalLost() const { return signalLost_.load(); }
    void setSignalLost(bool lost);

    // The picture as it is shown: a copy of the latest frame, flipped when mirrored; null without a frame.
    QImage picture() const;

    // The size in pixels the picture is painted at, so that the camera's frames come cropped to its
    // proportions and scaled to it once; empty for the camera's own size.
    void setShownSize(QSize pixels);
    QSize shownSize() const;

    // Fills target with the picture, cropped to keep its proportions and centred, flipped left to
    // right when mirrored. Paints nothing while there is no frame.
    void paint(QPainter& painter, const QRectF& target) const;

signals:
    void frameChanged();

private:
    void announce();

    mutable std::mutex mutex_; // guards frame_ and sourceSize_
    PixelBufferRef frame_;
    QSize sourceSize_;
    std::atomic<bool> mirrored_{false};
    std::atomic<bool> signalLost_{false};
    std::atomic<bool> announcing_{false};
    std::atomic<uint64_t> shownSize_{0}; // width in the high half, height in the low one
};

} // namespace zelvo
