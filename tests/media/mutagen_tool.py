#!/usr/bin/env python3
"""Independent reader and writer of tags for the media tests, over mutagen.

Usage: mutagen_tool.py COMMAND FILE [JSON]; answers are JSON on stdout.
"""
import hashlib
import json
import sys

from mutagen import MutagenError, id3
from mutagen.aac import AAC
from mutagen.asf import ASF, ASFDWordAttribute, ASFUnicodeAttribute
from mutagen.apev2 import APEv2, APEValue, BINARY
from mutagen.flac import FLAC, Picture
from mutagen.monkeysaudio import MonkeysAudio
from mutagen.mp3 import MP3


def digest(data):
    return {"len": len(data), "md5": hashlib.md5(data).hexdigest()}


def id3_frame(spec):
    fid = spec["id"]
    enc = spec.get("encoding", 3)
    if fid == "COMM":
        return id3.COMM(encoding=enc, lang=spec.get("lang", "eng"),
                        desc=spec.get("desc", ""), text=spec["text"])
    if fid == "USLT":
        return id3.USLT(encoding=enc, lang="eng", desc=spec.get("desc", ""),
                        text=spec["text"])
    if fid == "TXXX":
        return id3.TXXX(encoding=enc, desc=spec["desc"], text=spec["text"])
    if fid == "WXXX":
        return id3.WXXX(encoding=enc, desc=spec.get("desc", ""), url=spec["url"])
    if fid == "APIC":
        return id3.APIC(encoding=0, mime="image/png", type=3, desc="",
                        data=bytes.fromhex(spec["hex"]))
    return id3.Frames[fid](encoding=enc, text=spec["text"])


def id3_write(path, arg):
    tags = id3.ID3()
    for spec in arg["frames"]:
        tags.add(id3_frame(spec))
    version = arg.get("version", 4)
    tags.save(path, v1=0, v2_version=version)


def id3_read(path):
    tags = id3.ID3(path)
    out = {"version": list(tags.version), "frames": {}}
    for key, frame in tags.items():
        if isinstance(frame, id3.APIC):
            out["frames"][key] = digest(frame.data)
        elif isinstance(frame, (id3.COMM, id3.USLT)):
            out["frames"][key] = str(frame.text if isinstance(frame.text, str)
                                     else frame.text[0])
        elif isinstance(frame, id3.WXXX):
            out["frames"][key] = frame.url
        elif isinstance(frame, id3.TCON):
            out["frames"][key] = frame.genres[0] if frame.genres else ""
        elif hasattr(frame, "text"):
            out["frames"][key] = str(frame.text[0]) if frame.text else ""
        else:
            out["frames"][key] = digest(frame._writeData())
    return out


def id3v1_write(path, arg):
    frames = {}
    for key, cls in (("title", id3.TIT2), ("artist", id3.TPE1), ("album", id3.TALB),
                     ("year", id3.TDRC), ("track", id3.TRCK)):
        if key in arg:
            frames[cls.__name__] = cls(encoding=0, text=arg[key])
    if "comment" in arg:
        frames["COMM"] = id3.COMM(encoding=0, lang="eng", desc="", text=arg["comment"])
    if "genre" in arg:
        frames["TCON"] = id3.TCON(encoding=0, text=arg["genre"])
    with open(path, "ab") as f:
        f.write(id3.MakeID3v1(frames))


def id3v1_read(path):
    with open(path, "rb") as f:
        f.seek(-128, 2)
        frames = id3.ParseID3v1(f.read(128))
    out = {}
    for key, value in (frames or {}).items():
        if isinstance(value, id3.TCON):
            out[key] = value.genres[0] if value.genres else ""
        elif isinstance(value, id3.COMM):
            out["COMM"] = str(value.text[0])
        else:
            out[key] = str(value.text[0])
    return out


def flac_write(path, arg):
    audio = FLAC(path)
    if arg.get("clear"):
        audio.clear()
    for key, values in arg.get("tags", {}).items():
        audio[key] = values
    if "picture" in arg:
        pic = Picture()
        pic.type = 3
        pic.mime = "image/png"
        pic.data = bytes.fromhex(arg["picture"])
        audio.add_picture(pic)
    audio.save(padding=lambda info: arg.get("padding", 1024))


def flac_read(path):
    audio = FLAC(path)
    info = audio.info
    tags = {}
    for key, value in (audio.tags or []):
        tags.setdefault(key.upper(), []).append(value)
    return {"tags": tags, "vendor": audio.tags.vendor if audio.tags is not None else "",
            "pictures": [digest(p.data) for p in audio.pictures],
            "sample_rate": info.sample_rate, "channels": info.channels,
            "bits_per_sample": info.bits_per_sample, "total_samples": info.total_samples,
            "length": info.length}


def ape_write(path, arg):
    tags = APEv2()
    for key, value in arg.get("items", {}).items():
        tags[key] = value
    for key, hexdata in arg.get("binary", {}).items():
        tags[key] = APEValue(bytes.fromhex(hexdata), BINARY)
    tags.save(path)


def ape_read(path):
    tags = APEv2(path)
    out = {}
    for key, value in tags.items():
        if value.kind == BINARY:
            out[key] = digest(bytes(value))
        else:
            out[key] = list(value)[0]
    return out


def audio_digest(path):
    """The bytes between the tags: every ID3v2 tag at the start, then an
    APEv2 and an ID3v1 tag at the end, found as mutagen finds them."""
    with open(path, "rb") as f:
        data = f.read()
    start = 0
    while data[start:start + 3] == b"ID3":
        size = int(id3._util.BitPaddedInt(data[start + 6:start + 10]))
        footer = 10 if data[start + 3] == 4 and data[start + 5] & 0x10 else 0
        start += 10 + size + footer
    end = len(data)
    if data[end - 128:end - 125] == b"TAG":
        end -= 128
    if data[end - 32:end - 24] == b"APETAGEX":
        size = int.from_bytes(data[end - 20:end - 16], "little")
        flags = int.from_bytes(data[end - 12:end - 8], "little")
        end -= size + (32 if flags & 0x80000000 else 0)
    return digest(data[start:end])


def mp3_info(path):
    info = MP3(path).info
    return {"length": info.length, "bitrate": info.bitrate, "sample_rate": info.sample_rate,
            "channels": info.channels, "mode": info.mode}


def monkey_info(path):
    info = MonkeysAudio(path).info
    return {"channels": info.channels, "sample_rate": info.sample_rate,
            "bits_per_sample": info.bits_per_sample, "length": info.length,
            "version": info.version}


def asf_write(path, arg):
    audio = ASF(path)
    for key, value in arg.items():
        if isinstance(value, dict):
            audio[key] = [ASFDWordAttribute(value["dword"])]
        else:
            audio[key] = [ASFUnicodeAttribute(value)]
    audio.save()


def asf_read(path):
    audio = ASF(path)
    info = audio.info
    tags = {key: [v.value if isinstance(v.value, int) else str(v.value) for v in values]
            for key, values in audio.tags.items()}
    return {"tags": tags, "length": info.length, "bitrate": info.bitrate,
            "sample_rate": info.sample_rate, "channels": info.channels}


def aac_info(path):
    info = AAC(path).info
    return {"length": info.length, "bitrate": info.bitrate, "sample_rate": info.sample_rate,
            "channels": info.channels}


def main():
    command, path = sys.argv[1], sys.argv[2]
    arg = json.loads(sys.argv[3]) if len(sys.argv) > 3 else {}
    writers = {"id3-write": id3_write, "id3v1-write": id3v1_write, "flac-write": flac_write,
               "ape-write": ape_write, "asf-write": asf_write}
    readers = {"id3-read": id3_read, "id3v1-read": id3v1_read, "flac-read": flac_read,
               "ape-read": ape_read, "mp3-info": mp3_info, "monkey-info": monkey_info,
               "asf-read": asf_read, "aac-info": aac_info, "audio-digest": audio_digest}
    if command in writers:
        writers[command](path, arg)
        print("{}")
    else:
        try:
            print(json.dumps(readers[command](path)))
        except MutagenError:
            print("{}")  # no such tag in the file: nothing to read


if __name__ == "__main__":
    main()
