// The subcommands of ogmfile by name, each with the one-line summary the tool's help gives, in the order the
// help lists them. The executable prints that help from here without loading the tool library; each
// subcommand's description (subcommand.h) takes its name and summary from here.
#pragma once

#include <string_view>

struct ListedName {
    const char* name;
    const char* summary;
};

inline constexpr ListedName kSubcommandList[] = {
    {"info", "Show the streams and formats of Ogg or OGM files."},
    {"check", "Check files for damage, one line each; exit status 1 when any is damaged or unreadable."},
    {"framemd5", "Print one line per video frame with its times and the MD5 of its picture."},
    {"frames", "Write the decoded video frames as PNG files."},
    {"thumbs", "Write a contact sheet of frames spread over the video, each labelled with its time."},
    {"audio", "Write the decoded audio of a track as WAV (16-bit PCM)."},
    {"extract",
     "Take tracks out as they are stored: video as AVI or Ogg Theora, audio as its stream, subtitles as "
     "SRT."},
    {"write", "Encode a YUV4MPEG2 picture sequence and/or a WAV file into a Theora/Vorbis Ogg file."},
    {"transcode", "Convert any file the component reads into Theora video and Vorbis audio."},
    {"remux",
     "Copy the Theora video and Vorbis audio packets of a file into a new Ogg file, without re-encoding."},
    {"tags", "List or change the comment entries (tags) of a file without re-encoding."},
    {"cut", "Copy the part of an Ogg Theora/Vorbis file between two times, without re-encoding."},
    {"generate", "Make example inputs for write: a YUV4MPEG2 picture sequence and a WAV tone."},
    {"register", "Register the media library and the component in the registry (like regsvr)."},
    {"unregister", "Remove the component's and the media library's entries from the registry."},
};

// The entry of `name`, at compile time: a name not in the list does not compile.
consteval const ListedName& ListedSubcommand(std::string_view name) {
    for (const ListedName& entry : kSubcommandList)
        if (name == entry.name) return entry;
    throw "not a subcommand of the list";
}
