#include "media/video_demuxer.h"

namespace {

// The stream the video reader plays: the first video stream that is not a cover picture.
int reader_video_stream(const AVFormatContext& format) {
    for (unsigned index = 0; index < format.nb_streams; ++index) {
        const AVStream& stream = *format.streams[index];
        if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC)) {
            return static_cast<int>(index);
        }
    }
    return -1;
}

}  // namespace

VideoDemuxer open_video_demuxer(const std::filesystem::path& video, const std::string& name) {
    AVFormatContext* opened = nullptr;
    // A "file:" URL, so that a name such as "http:clip.mp4" is read from the disk.
    check_ffmpeg(avformat_open_input(&opened, ("file:" + video.string()).c_str(), nullptr, nullptr),
                 "cannot open " + name);
    VideoDemuxer demuxer{FormatContextPtr(opened)};
    check_ffmpeg(avformat_find_stream_info(demuxer.format.get(), nullptr),
                 "cannot read the streams of " + name);
    demuxer.stream_index = reader_video_stream(*demuxer.format);
    for (unsigned index = 0; index < demuxer.format->nb_streams; ++index) {
        if (static_cast<int>(index) != demuxer.stream_index) {
            demuxer.format->streams[index]->discard = AVDISCARD_ALL;
        }
    }
    return demuxer;
}
