#pragma once

#include "platform/capture/CaptureBackend.h"

namespace zelvo::x11 {

// The capture of a real desktop: X11 (SHM, Composite, Damage, XFixes, RandR) for pictures and
// PulseAudio for sound. Stateless; any thread.
class X11CaptureBackend final : public CaptureBackend {
public:
    ShareableContent shareableContent(double scale) override;
    std::unique_ptr<CaptureSource> makeScreenSource(const ContentFilter& filter,
                                                    const StreamConfiguration& configuration,
                                                    SourceSink& sink) override;
    std::unique_ptr<CaptureSource> makeSoundSource(StreamOutputType type,
                                                   const StreamConfiguration& configuration,
                                                   SourceSink& sink) override;
};

} // namespace zelvo::x11
