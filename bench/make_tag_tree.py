#!/usr/bin/python3
"""Makes a tree of distinct tagged media files for bench_formats.

Usage: make_tag_tree.py OUTPUT_DIR COUNT [--seed N]

Of every 2,000 files 1,600 are MP3 (ID3v2.3 or 2.4 and an ID3v1 tag), 300
FLAC (Vorbis comments) and 100 WMA (ASF attributes). The audio comes from a
pool of short files that ffmpeg encodes once (constant and variable bit
rates, with and without a LAME info frame, mono and stereo, several sample
rates); each file of the tree is a copy tagged by mutagen with its own names,
and some carry a cover picture. OUTPUT_DIR/manifest.json lists every file
with the values mutagen reads back from it.

The Debian python3 is named on purpose: it carries python3-mutagen.
"""
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

from mutagen import id3
from mutagen.asf import ASF, ASFUnicodeAttribute, ASFDWordAttribute
from mutagen.flac import FLAC, Picture
from mutagen.mp3 import MP3

GENRES = ["Blues", "Classic Rock", "Country", "Dance", "Pop", "Rock", "Jazz", "Metal",
          "Folk", "Soundtrack", "Classical", "Electronic", "Hip-Hop", "Ambient"]

# Names in the scripts a library meets: Chinese, Japanese, European letters
# (some the GBK code page lacks), plain ASCII, and the separators that the
# name cleaning turns into blanks.
WORDS = ["晴天", "七里香", "叶惠美", "周杰伦", "王菲", "红豆", "さくら", "東京", "Grüße",
         "Ærøskøbing", "Café", "Mötley", "Crüe", "Señor", "Ça va", "Łódź", "Smørrebrød",
         "Blue", "Night", "River", "Song", "Love", "Light", "Stone", "Rain", "Road",
         "Home", "Dream", "Fire", "Summer", "Rock & Roll", "AC/DC", "Live", "Part 2"]


def ffmpeg(out, seconds, rate, channels, codec):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=%d:duration=%.2f" % (random.randint(200, 2000), seconds),
                    "-ar", str(rate), "-ac", str(channels)] + codec + [out], check=True)


def make_pool(folder):
    pool = {"mp3": [], "flac": [], "wma": []}
    n = 0
    mp3_kinds = []
    for rate in (44100, 48000, 32000):
        for bitrate in ("96k", "128k", "192k", "320k"):
            mp3_kinds.append((rate, ["-c:a", "libmp3lame", "-b:a", bitrate]))
        for quality in ("0", "2", "5", "9"):
            mp3_kinds.append((rate, ["-c:a", "libmp3lame", "-q:a", quality]))
    for rate in (22050, 24000):  # MPEG 2
        mp3_kinds.append((rate, ["-c:a", "libmp3lame", "-b:a", "64k"]))
        mp3_kinds.append((rate, ["-c:a", "libmp3lame", "-q:a", "4"]))
    for rate, codec in mp3_kinds:
        for channels in (1, 2):
            for xing in ("1", "0"):
                path = os.path.join(folder, "p%03d.mp3" % n)
                ffmpeg(path, random.uniform(2, 6), rate, channels,
                       codec + ["-write_xing", xing, "-id3v2_version", "0"])
                pool["mp3"].append(path)
                n += 1
    for rate, fmt in ((44100, "s16"), (48000, "s16"), (96000, "s32"), (44100, "s32")):
        for channels in (1, 2):
            path = os.path.join(folder, "p%03d.flac" % n)
            ffmpeg(path, random.uniform(2, 5), rate, channels,
                   ["-c:a", "flac", "-sample_fmt", fmt])
            pool["flac"].append(path)
            n += 1
    for rate in (44100, 48000):
        for bitrate in ("64k", "128k", "192k"):
            for channels in (1, 2):
                path = os.path.join(folder, "p%03d.wma" % n)
                ffmpeg(path, random.uniform(2, 6), rate, channels,
                       ["-c:a", "wmav2", "-b:a", bitrate])
                pool["wma"].append(path)
                n += 1
    return pool


def name(words=3):
    return " ".join(random.choice(WORDS) for _ in range(random.randint(1, words)))


def picture():
    return random.randbytes(random.randint(8000, 40000))


def tag_mp3(path, values, index):
    version = 3 if index % 2 else 4
    tags = id3.ID3()
    for frame, key in ((id3.TIT2, "title"), (id3.TPE1, "artist"), (id3.TALB, "album"),
                       (id3.TCON, "genre"), (id3.TDRC, "date")):
        text = values[key]
        # ASCII texts often come as Latin-1 frames; the others as UTF-16
        # (ID3v2.3) or UTF-8 (ID3v2.4).
        encoding = 0 if text.isascii() and index % 3 == 0 else (1 if version == 3 else 3)
        tags.add(frame(encoding=encoding, text=text))
    tags.add(id3.TRCK(encoding=0, text=str(values["track"])))
    tags.add(id3.COMM(encoding=3, lang="eng", desc="", text="comment %d" % index))
    if index % 10 == 0:
        tags.add(id3.APIC(encoding=0, mime="image/jpeg", type=3, desc="", data=picture()))
    tags.save(path, v1=2, v2_version=version)


def tag_flac(path, values, index):
    audio = FLAC(path)
    audio.clear()
    for key in ("title", "artist", "album", "genre", "date"):
        audio[key] = values[key]
    audio["tracknumber"] = str(values["track"])
    audio["comment"] = "comment %d" % index
    if index % 10 == 0:
        pic = Picture()
        pic.type = 3
        pic.mime = "image/jpeg"
        pic.data = picture()
        audio.add_picture(pic)
    audio.save()


def tag_wma(path, values, index):
    audio = ASF(path)
    for key, attr in (("title", "Title"), ("artist", "Author"), ("album", "WM/AlbumTitle"),
                      ("genre", "WM/Genre"), ("date", "WM/Year")):
        audio[attr] = [ASFUnicodeAttribute(values[key])]
    audio["WM/TrackNumber"] = [ASFDWordAttribute(values["track"])]
    audio["Description"] = [ASFUnicodeAttribute("comment %d" % index)]
    audio.save()


def read_back(path, kind):
    """The values mutagen reads from the file."""
    if kind == "mp3":
        audio = MP3(path)
        tags = audio.tags
        texts = {k: str(tags[f].text[0]) if f in tags else ""
                 for k, f in (("title", "TIT2"), ("artist", "TPE1"), ("album", "TALB"),
                              ("date", "TDRC"))}
        texts["genre"] = tags["TCON"].genres[0] if "TCON" in tags else ""
    elif kind == "flac":
        audio = FLAC(path)
        texts = {k: audio.get(k, [""])[0] for k in ("title", "artist", "album", "genre", "date")}
    else:
        audio = ASF(path)
        texts = {k: str(audio.get(a, [""])[0]) for k, a in
                 (("title", "Title"), ("artist", "Author"), ("album", "WM/AlbumTitle"),
                  ("genre", "WM/Genre"), ("date", "WM/Year"))}
    info = audio.info
    texts.update({"kind": kind, "length": info.length, "bitrate": info.bitrate,
                  "sample_rate": info.sample_rate, "channels": info.channels})
    if kind == "mp3":
        texts["frame_samples"] = 1152 if info.version == 1 else 576
    return texts


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    out, count = sys.argv[1], int(sys.argv[2])
    random.seed(int(sys.argv[4]) if len(sys.argv) > 4 and sys.argv[3] == "--seed" else count)
    os.makedirs(out, exist_ok=True)
    manifest = []
    with tempfile.TemporaryDirectory() as pool_dir:
        pool = make_pool(pool_dir)
        for index in range(count):
            slot = index % 20
            kind = "mp3" if slot < 16 else ("flac" if slot < 19 else "wma")
            folder = "a%03d/b%02d" % (index // 200, index // 20 % 10)
            os.makedirs(os.path.join(out, folder), exist_ok=True)
            rel = "%s/%05d.%s" % (folder, index, kind)
            path = os.path.join(out, rel)
            shutil.copyfile(random.choice(pool[kind]), path)
            values = {"title": "%s %d" % (name(), index), "artist": name(2), "album": name(),
                      "genre": random.choice(GENRES), "date": str(random.randint(1960, 2024)),
                      "track": random.randint(1, 20)}
            {"mp3": tag_mp3, "flac": tag_flac, "wma": tag_wma}[kind](path, values, index)
            entry = read_back(path, kind)
            entry["path"] = rel
            manifest.append(entry)
    with open(os.path.join(out, "manifest.json"), "w", encoding="utf-8") as f:
        json.dump(manifest, f, ensure_ascii=False, indent=0)
    print("%d files in %s" % (count, out))


if __name__ == "__main__":
    main()
