#include "platform/ImageDownscaler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace olto {

namespace {

// Weights along one axis are whole numbers summing to exactly this, so an even area keeps
// exactly its value (white stays 255) and the two passes fit 32-bit sums.
constexpr uint32_t weightOne = 256;
constexpr qsizetype maxKeptBuffers = 2;

// For each target index along one axis: the first source index it covers and the weights of the
// source indices from there on.
struct AxisTaps {
    std::vector<int> first;
    std::vector<int> start; // into `weights`
    std::vector<int> count;
    std::vector<uint32_t> weights;
};

AxisTaps axisTaps(int source, int target)
{
    AxisTaps taps;
    taps.first.resize(size_t(target));
    taps.start.resize(size_t(target));
    taps.count.resize(size_t(target));
    const double span = double(source) / double(target);
    for (int index = 0; index < target; ++index) {
        const double begin = index * span;
        const double end = index + 1 == target ? double(source) : (index + 1) * span;
        const int firstSource = std::min(source - 1, int(std::floor(begin)));
        const int lastSource = std::clamp(int(std::ceil(end)) - 1, firstSource, source - 1);
        taps.first[size_t(index)] = firstSource;
        taps.start[size_t(index)] = int(taps.weights.size());
        // Rounded running totals, so the weights always add up to exactly one.
        uint32_t previous = 0;
        for (int at = firstSource; at <= lastSource; ++at) {
            const double covered = std::min(end, double(at + 1)) - begin;
            const uint32_t total = at == lastSource ? weightOne : uint32_t(std::lround(covered / span * weightOne));
            taps.weights.push_back(total - previous);
            previous = total;
        }
        taps.count[size_t(index)] = lastSource - firstSource + 1;
    }
    return taps;
}

// A pixel's four channels side by side, so one operation works on all four (SIMD where the
// processor has it).
using Channels = uint32_t __attribute__((vector_size(16)));
using PixelBytes = uchar __attribute__((vector_size(4)));

Channels channelsOf(const uchar *pixel)
{
    PixelBytes bytes;
    std::memcpy(&bytes, pixel, sizeof bytes);
    return __builtin_convertvector(bytes, Channels);
}

// One source row averaged along x: a pixel's channels × weights (each at most 255 × 256).
void averageRow(const uchar *source, const AxisTaps &x, Channels *row)
{
    const size_t width = x.first.size();
    for (size_t index = 0; index < width; ++index) {
        const uchar *pixel = source + size_t(x.first[index]) * 4;
        const uint32_t *weight = x.weights.data() + x.start[index];
        Channels sum = channelsOf(pixel) * *weight;
        for (int tap = x.count[index] - 1; tap > 0; --tap) {
            pixel += 4;
            ++weight;
            sum += channelsOf(pixel) * *weight;
        }
        row[index] = sum;
    }
}

} // namespace

// Pixels of one result and the scratch rows that made it. In use while an image made from it
// lives (the image holds a reference).
struct ImageDownscaler::Buffer {
    std::vector<uchar> pixels;
    std::vector<Channels> row;
    std::vector<Channels> sharedRow; // a source row that also starts the next target row
    std::vector<Channels> sums;
};

ImageDownscaler::ImageDownscaler() = default;
ImageDownscaler::~ImageDownscaler() = default;

std::shared_ptr<ImageDownscaler::Buffer> ImageDownscaler::freeBuffer(qsizetype bytes, qsizetype scratchPixels)
{
    std::lock_guard lock(m_mutex);
    std::shared_ptr<Buffer> chosen;
    for (const std::shared_ptr<Buffer> &buffer : std::as_const(m_buffers)) {
        if (buffer.use_count() == 1) {
            chosen = buffer;
            break;
        }
    }
    if (!chosen) {
        chosen = std::make_shared<Buffer>();
        // The oldest one goes with the last image that still uses it.
        if (m_buffers.size() >= maxKeptBuffers)
            m_buffers.removeFirst();
        m_buffers.append(chosen);
    }
    // Grown only: a smaller image reuses the larger memory.
    if (qsizetype(chosen->pixels.size()) < bytes)
        chosen->pixels.resize(size_t(bytes));
    if (qsizetype(chosen->sums.size()) < scratchPixels) {
        chosen->row.resize(size_t(scratchPixels));
        chosen->sharedRow.resize(size_t(scratchPixels));
        chosen->sums.resize(size_t(scratchPixels));
    }
    return chosen;
}

qsizetype ImageDownscaler::keptBytes() const
{
    std::lock_guard lock(m_mutex);
    qsizetype bytes = 0;
    for (const std::shared_ptr<Buffer> &buffer : m_buffers)
        bytes += qsizetype(buffer->pixels.size()
                           + (buffer->row.size() + buffer->sharedRow.size() + buffer->sums.size()) * sizeof(Channels));
    return bytes;
}

QImage ImageDownscaler::scaled(const QImage &image, QSize size)
{
    if (image.isNull() || size.isEmpty())
        return {};
    if (size.width() > image.width() || size.height() > image.height())
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    // Four 8-bit channels a pixel, all treated alike: opaque RGB32 or premultiplied ARGB32, whose
    // weighted means are again pixels of the same format.
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    const QImage source = image.format() == format ? image : image.convertToFormat(format);
    if (source.isNull())
        return {};
    if (source.size() == size)
        return source;

    const AxisTaps x = axisTaps(source.width(), size.width());
    const AxisTaps y = axisTaps(source.height(), size.height());
    const qsizetype width = size.width();
    const std::shared_ptr<Buffer> buffer = freeBuffer(width * 4 * size.height(), width);
    Channels *row = buffer->row.data();
    Channels *sharedRow = buffer->sharedRow.data();
    Channels *sums = buffer->sums.data();
    int sharedRowIndex = -1;
    for (int targetY = 0; targetY < size.height(); ++targetY) {
        const int firstSource = y.first[size_t(targetY)];
        const uint32_t *weights = y.weights.data() + y.start[size_t(targetY)];
        const int nextFirst = targetY + 1 < size.height() ? y.first[size_t(targetY) + 1] : -1;
        for (int tap = 0; tap < y.count[size_t(targetY)]; ++tap) {
            const int sourceY = firstSource + tap;
            const Channels *averaged = row;
            if (sourceY == sharedRowIndex) {
                averaged = sharedRow;
            } else if (sourceY == nextFirst) {
                averageRow(source.constScanLine(sourceY), x, sharedRow);
                sharedRowIndex = sourceY;
                averaged = sharedRow;
            } else {
                averageRow(source.constScanLine(sourceY), x, row);
            }
            const uint32_t weight = weights[tap];
            if (tap == 0) {
                for (qsizetype pixel = 0; pixel < width; ++pixel)
                    sums[pixel] = averaged[pixel] * weight;
            } else {
                for (qsizetype pixel = 0; pixel < width; ++pixel)
                    sums[pixel] += averaged[pixel] * weight;
            }
        }
        uchar *out = buffer->pixels.data() + qsizetype(targetY) * width * 4;
        for (qsizetype pixel = 0; pixel < width; ++pixel) {
            const PixelBytes bytes =
                __builtin_convertvector((sums[pixel] + weightOne * weightOne / 2) / (weightOne * weightOne), PixelBytes);
            std::memcpy(out + pixel * 4, &bytes, sizeof bytes);
        }
    }
    return QImage(
        buffer->pixels.data(), size.width(), size.height(), width * 4, format,
        [](void *info) { delete static_cast<std::shared_ptr<Buffer> *>(info); }, new std::shared_ptr<Buffer>(buffer));
}

} // namespace olto
