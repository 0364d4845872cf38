#pragma once

namespace zelvo::test {

// Makes the synthetic cameras slow to open: while held, a synthetic camera's opening waits (past the
// sessions' time limit) until release(). Its pictures are those of an ordinary synthetic camera.
class SlowOpening {
public:
    SlowOpening();
    ~SlowOpening();
    SlowOpening(const SlowOpening&) = delete;
    SlowOpening& operator=(const SlowOpening&) = delete;

    // False when the synthetic cameras could not be made slow (the test cannot hold them).
    bool installed() const { return installed_; }
    // Lets every waiting opening go on, and later ones open at once.
    void release();

private:
    bool installed_ = false;
};

} // namespace zelvo::test
