/*
 * Keeps a decoded frame through shared references to its buffers and can move those buffers to a
 * file and back. The constructor records what rebuilding needs: the properties, the buffer sizes,
 * and for each plane its buffer and offset. The order is write, release, read; after that the file
 * offsets stay known, so the frame can be released again without another write.
 */
#include "scenes/kept_frame.h"

#include <new>
#include <stdexcept>

bool KeptFrame::keepable(const AVFrame& frame) {
    // Planes are recorded against the buf array alone, so a frame with further buffers in
    // extended_buf, or with none at all, is refused.
    if (frame.extended_buf || !frame.buf[0]) return false;
    for (const std::uint8_t* data : frame.data) {
        if (data && buffer_holding(frame, data) < 0) return false;
    }
    return true;
}

KeptFrame::KeptFrame(const AVFrame& source) : frame(clone_frame(source)), properties(make_frame()) {
    if (!keepable(source)) throw std::logic_error("a frame whose planes lie outside its buffers");
    check_ffmpeg(av_frame_copy_props(properties.get(), frame.get()), "cannot keep a frame");
    // av_frame_copy_props leaves out format and dimensions, so they are copied by hand here and in
    // read.
    properties->format = frame->format;
    properties->width = frame->width;
    properties->height = frame->height;
    for (int index = 0; index < AV_NUM_DATA_POINTERS && frame->buf[index]; ++index) {
        buffer_sizes.push_back(frame->buf[index]->size);
    }
    for (std::size_t plane = 0; plane < planes.size(); ++plane) {
        properties->linesize[plane] = frame->linesize[plane];
        if (!frame->data[plane]) continue;
        const int buffer = buffer_holding(*frame, frame->data[plane]);
        // Several planes may share one buffer, hence the offset: a plane starting 64 bytes into
        // buffer 0 is kept as {0, 64}.
        planes[plane] = {buffer, frame->data[plane] - frame->buf[buffer]->data};
    }
}

std::size_t KeptFrame::bytes() const {
    std::size_t total = 0;
    // Uses the recorded sizes, so the answer is the same while the frame is released.
    for (const std::size_t size : buffer_sizes) total += size;
    return total;
}

FramePtr KeptFrame::reference() const {
    return clone_frame(*frame);
}

void KeptFrame::write(SpillFile& file) {
    // Gathered apart, so that an append that throws leaves written() as it was.
    std::vector<std::uint64_t> offsets;
    for (std::size_t index = 0; index < buffer_sizes.size(); ++index) {
        offsets.push_back(file.append(frame->buf[index]->data, buffer_sizes[index]));
    }
    written_at = std::move(offsets);
}

void KeptFrame::release() {
    frame.reset();
}

void KeptFrame::read(const SpillFile& file) {
    // Built aside and moved in last: a failed read leaves the KeptFrame unchanged, and the buffers
    // allocated so far are freed with `restored`.
    FramePtr restored = make_frame();
    check_ffmpeg(av_frame_copy_props(restored.get(), properties.get()), "cannot restore a frame");
    restored->format = properties->format;
    restored->width = properties->width;
    restored->height = properties->height;
    for (std::size_t index = 0; index < buffer_sizes.size(); ++index) {
        restored->buf[index] = av_buffer_alloc(buffer_sizes[index]);
        if (!restored->buf[index]) throw std::bad_alloc();
        file.read(written_at[index], restored->buf[index]->data, buffer_sizes[index]);
    }
    for (std::size_t plane = 0; plane < planes.size(); ++plane) {
        restored->linesize[plane] = properties->linesize[plane];
        // A plane the source did not have keeps its null pointer.
        if (planes[plane].buffer < 0) continue;
        restored->data[plane] = restored->buf[planes[plane].buffer]->data + planes[plane].offset;
    }
    restored->extended_data = restored->data;
    frame = std::move(restored);
}
