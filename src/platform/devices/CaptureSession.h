#pragma once

#include "platform/devices/CaptureDevice.h"
#include "platform/devices/PreviewSurface.h"
#include "platform/media/PixelBuffer.h"

#include <functional>
#include <memory>
#include <optional>

namespace zelvo {

// One camera and one microphone, either optional, running as a single GStreamer pipeline: the camera's
// picture goes to the preview surface, and to the frame handler while the frame output is attached; the
// microphone feeds a level meter. The session's own members are called from one thread at a time (its
// owner's serial queue); the handlers are called on GStreamer's threads and may be set at any time.
// Every state change waits at most GstStateChange::answerLimit: a device that does not answer by then is
// given up (its pipeline ends on a helper thread whenever the device lets it) and named by
// unansweredDevice(), so the owner's queue never waits for good.
class CaptureSession {
public:
    // NV12 frames of the camera, mirrored when the frame output was attached so.
    using FrameHandler = std::function<void(PixelBufferRef)>;
    // The microphone's average power in dB over the last 50 ms (-160 when it has no channel).
    using LevelHandler = std::function<void(double)>;
    // Something stopped the running session: a pipeline error, a device that went away or did not answer,
    // or frames that no longer arrive from a camera. Repeated every frameTimeout while that lasts.
    using InterruptionHandler = std::function<void()>;

    // How long a camera may send nothing before the session reports it.
    static constexpr double frameTimeout = 3.0;

    CaptureSession();
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Replaces every input (and the outputs built on them) by the given devices. A device that cannot
    // be opened is left out; a running session is stopped first and stays stopped.
    void setInputs(const std::optional<CaptureDevice>& camera, const std::optional<CaptureDevice>& mic);
    void removeInputs() { setInputs(std::nullopt, std::nullopt); }
    bool hasVideoInput() const;
    bool hasAudioInput() const;
    bool hasInputs() const { return hasVideoInput() || hasAudioInput(); }

    void startRunning();
    void stopRunning();
    bool isRunning() const;

    // Builds the pipeline again from the devices last given, keeping the frame output and the running
    // state, after an interruption. The picture stays, marked as lost, until the first new frame. Returns
    // false, changing nothing, while a device is not listed by discovery; for a running session, at the
    // first call, which has the watchdog report again a second later, and until that second has passed
    // with the devices listed; and, while attempts given up on still wait for a device listed all along,
    // more often than every 8 s.
    bool restart();
    // The device of the last open, start or stop that did not answer in time; none once one does.
    const std::optional<CaptureDevice>& unansweredDevice() const;
    // The devices last given to setInputs (also those that could not be opened).
    const std::optional<CaptureDevice>& camera() const;
    const std::optional<CaptureDevice>& microphone() const;

    // The frame output: while attached, camera frames reach the frame handler, flipped left to right
    // when mirrored. Attaching needs a camera input; it returns whether the output is attached.
    bool attachFrameOutput(bool mirrored);
    void detachFrameOutput();
    bool frameOutputAttached() const;

    void setFrameHandler(FrameHandler handler);
    void setLevelHandler(LevelHandler handler);
    void setInterruptionHandler(InterruptionHandler handler);

    // The camera's latest picture; lives as long as the session, on the thread that made the session.
    const std::shared_ptr<PreviewSurface>& preview() const;

    // Loads GStreamer, which takes a moment the first time; false when it cannot be used. Any thread.
    static bool prepare();

    // Tests: the synthetic microphones (those of a SyntheticDeviceProvider) play a tone at this volume,
    // 0 to 1; at 0, the default, they are silent. Applies to sessions built afterwards; any thread.
    static void setSyntheticMicrophoneVolume(double volume);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The frame flipped left to right, in a new buffer of the same format and attachments.
PixelBufferRef mirroredCopy(const PixelBuffer& frame);

} // namespace zelvo
