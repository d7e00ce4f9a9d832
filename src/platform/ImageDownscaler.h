#pragma once

#include <QImage>
#include <QList>
#include <QSize>

#include <memory>
#include <mutex>

namespace olto {

// Smooth, area-averaged downscaling of screenshots: each target pixel is the mean of the source
// pixels it covers, weighted by how much of each it covers.
//
// Screen grabs are scaled once per capture while the user waits for the request. Memory the
// process takes fresh from the system costs a fault a page at its first write, and on a virtual
// machine that made writing a new 1568 × 882 image (about 1,350 pages) cost four times the
// arithmetic. So a scaler keeps the memory of its results and writes the next result into it
// once nothing looks at the last one; two are kept, so one display's image can still be encoded
// while the next display's is scaled. Thread-safe: any thread may scale at any time.
class ImageDownscaler {
public:
    ImageDownscaler();
    ~ImageDownscaler();
    ImageDownscaler(const ImageDownscaler &) = delete;
    ImageDownscaler &operator=(const ImageDownscaler &) = delete;

    // `image` at exactly `size`. Narrowing or keeping both edges averages areas; a size that
    // enlarges either edge goes to Qt's smooth (bilinear) scaling. The result is RGB32 for an
    // opaque source and premultiplied ARGB32 otherwise; a null image for a null source or an
    // empty size.
    QImage scaled(const QImage &image, QSize size);

    // The memory the scaler keeps (pixels and scratch rows), in bytes.
    qsizetype keptBytes() const;

private:
    struct Buffer;
    std::shared_ptr<Buffer> freeBuffer(qsizetype bytes, qsizetype scratchPixels);

    mutable std::mutex m_mutex;
    QList<std::shared_ptr<Buffer>> m_buffers;
};

} // namespace olto
