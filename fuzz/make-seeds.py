#!/usr/bin/python3
"""Writes the seed corpus of the fuzz targets into fuzz/corpus/<target>/.

Media seeds are short files encoded by ffmpeg and tagged by mutagen; the
binary records and texts are laid out here by hand, and so are the inputs of
faults found before the fuzzers ran. Inputs that a fuzzer found failing are
kept beside the seeds as it wrote them (crash-*, timeout-*, oom-*).
The Debian python3 is named on purpose: it carries python3-mutagen.
"""
import os
import struct
import subprocess
import sys
import tempfile

from mutagen import id3
from mutagen.apev2 import APEv2
from mutagen.asf import ASF
from mutagen.flac import FLAC, Picture

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
# Rows of the formats core's extension table used below.
EXT_MP3, EXT_WMA, EXT_M3U, EXT_PLS, EXT_ASF, EXT_APE, EXT_CUE, EXT_FLAC, EXT_AAC = 0, 1, 7, 8, 28, 41, 42, 43, 44


def put(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def encode(tmp, name, args, seconds=0.1):
    path = os.path.join(tmp, name)
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=%.2f" % seconds] + args + [path], check=True)
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()


def i32(v):
    return struct.pack("<i", v)


def string(b):
    return i32(len(b)) + b


def gbk(text):
    return text.encode("gbk")


def media_seeds(tmp):
    cbr = encode(tmp, "cbr.mp3", ["-ar", "22050", "-ac", "1", "-c:a", "libmp3lame", "-b:a", "32k"])
    vbr = encode(tmp, "vbr.mp3", ["-ar", "22050", "-ac", "1", "-c:a", "libmp3lame", "-q:a", "9"])
    raw = encode(tmp, "raw.mp3", ["-ar", "8000", "-ac", "1", "-c:a", "libmp3lame", "-b:a", "8k",
                                  "-write_xing", "0", "-id3v2_version", "0"])
    for name in ("cbr.mp3", "vbr.mp3", "raw.mp3"):
        put("mpeg", name, read(os.path.join(tmp, name)))

    # Tags: ID3v2.3 UTF-16 and ID3v2.4 UTF-8 with an ID3v1 tag behind.
    for version, encoding in ((3, 1), (4, 3)):
        path = os.path.join(tmp, "v2%d.mp3" % version)
        with open(path, "wb") as f:
            f.write(read(raw)[:400])
        tags = id3.ID3()
        tags.add(id3.TIT2(encoding=encoding, text="Grüße aus Ærøskøbing"))
        tags.add(id3.TPE1(encoding=encoding, text="周杰伦"))
        tags.add(id3.TALB(encoding=encoding, text="Album"))
        tags.add(id3.TRCK(encoding=encoding, text="3/12"))
        tags.add(id3.TCON(encoding=encoding, text="(17)Rock"))
        tags.add(id3.COMM(encoding=encoding, lang="eng", desc="", text="comment"))
        tags.add(id3.USLT(encoding=encoding, lang="chi", desc="", text="歌词"))
        tags.add(id3.APIC(encoding=0, mime="image/png", type=3, desc="", data=b"\x89PNG\r\n\x1a\n"))
        tags.save(path, v1=2, v2_version=version)
        put("id3", "v2%d.mp3" % version, read(path))
        put("formats_core", "mp3-v2%d" % version, bytes([EXT_MP3 | 0x80]) + read(path))
    v1 = bytearray(128)
    v1[0:3] = b"TAG"
    cut = b"a" + gbk("一二三四五六七八九十百千万亿兆")[:29]
    v1[3:33] = cut
    v1[33:38] = b"Plain"
    v1[125] = 0
    v1[126] = 7
    v1[127] = 17
    put("id3", "v1-gbk-cut.mp3", read(raw)[:200] + bytes(v1))

    flac = encode(tmp, "a.flac", ["-ar", "8000", "-ac", "1", "-c:a", "flac"], 0.05)
    tags = FLAC(flac)
    tags["title"] = "晴天"
    tags["artist"] = "Grüße"
    tags["date"] = "2003"
    pic = Picture()
    pic.type = 3
    pic.mime = "image/png"
    pic.data = b"\x89PNG\r\n\x1a\n"
    tags.add_picture(pic)
    tags.save()
    put("flac", "tagged.flac", read(flac))
    put("formats_core", "flac", bytes([EXT_FLAC | 0x80]) + read(flac))

    wma = encode(tmp, "a.wma", ["-ar", "22050", "-ac", "1", "-c:a", "wmav2", "-b:a", "32k"], 0.05)
    tags = ASF(wma)
    tags["Title"] = "Title"
    tags["Author"] = "王菲"
    tags["WM/AlbumTitle"] = "Album"
    tags["WM/Genre"] = "Pop"
    tags["WM/Year"] = "1999"
    tags.save()
    put("wma", "tagged.wma", read(wma))
    put("formats_core", "wma", bytes([EXT_WMA | 0x80]) + read(wma))
    put("formats_core", "asf", bytes([EXT_ASF]) + read(wma))

    aac = encode(tmp, "a.aac", ["-ar", "8000", "-ac", "1", "-c:a", "aac", "-b:a", "16k", "-f", "adts"], 0.2)
    put("aac", "adts.aac", read(aac))
    # An ADIF header: constant bit rate 64000, one program element.
    put("aac", "adif.aac", b"ADIF" + bytes([0x00, 0x00, 0x0f, 0xa0, 0x00, 0x00, 0x40, 0x00, 0x00]) + bytes(40))
    put("formats_core", "aac", bytes([EXT_AAC]) + read(aac))

    # Monkey's Audio headers laid out by hand, with an APE tag behind.
    old = b"MAC " + struct.pack("<HHHHIIIIIII", 3970, 2000, 0, 2, 44100, 0, 0, 10, 1000, 0, 0)
    descriptor = b"MAC " + struct.pack("<HH", 3990, 0) + struct.pack("<IIIIIIIII", 52, 24, 16, 0, 0, 0, 0, 0, 0)
    descriptor += bytes(52 - len(descriptor))
    header = struct.pack("<HHIIIHHI", 2000, 0, 73728, 100, 5, 16, 2, 44100)
    audio = os.path.join(tmp, "a.ape")
    for name, body in (("old.ape", old + bytes(64)), ("descriptor.ape", descriptor + header + bytes(64))):
        with open(audio, "wb") as f:
            f.write(body)
        tag = APEv2()
        tag["Title"] = "Title"
        tag["Artist"] = "周杰伦"
        tag.save(audio)
        put("ape", name, read(audio))
        put("formats_core", name, bytes([EXT_APE | 0x80]) + read(audio))


def text_seeds():
    cue = ('REM GENRE Pop\r\nPERFORMER "周杰伦"\r\nTITLE "叶惠美"\r\nFILE "a.ape" WAVE\r\n'
           '  TRACK 01 AUDIO\r\n    TITLE "以父之名"\r\n    INDEX 00 00:00:00\r\n    INDEX 01 00:02:33\r\n'
           '  TRACK 02 AUDIO\r\n    TITLE "懦夫"\r\n    PERFORMER "x"\r\n    INDEX 01 05:42:70\r\n')
    put("cue", "sheet.cue", gbk(cue))
    put("cue", "utf8.cue", b"\xef\xbb\xbf" + cue.encode("utf-8"))
    put("formats_core", "cue", bytes([EXT_CUE]) + gbk(cue))

    m3u = "#EXTM3U\r\n#EXTINF:215,周杰伦 - 晴天\r\nmusic\\晴天.mp3\r\nhttp://127.0.0.1/a.mp3\r\n../b.wma\r\n"
    put("playlist", "list.m3u", b"\x00" + gbk(m3u))
    pls = ("[playlist]\r\nFile1=a.mp3\r\nTitle1=晴天\r\nLength1=215\r\nFile2=/x/b.flac\r\nLength2=-1\r\n"
           "NumberOfEntries=2\r\nVersion=2\r\n")
    put("playlist", "list.pls", b"\x01" + gbk(pls))
    put("formats_core", "m3u", bytes([EXT_M3U]) + gbk(m3u))
    put("formats_core", "pls", bytes([EXT_PLS]) + gbk(pls))

    ini = ("[Main]\r\nName=周杰伦\r\nCount=42\r\nHex=0x1F\r\nNegative=-7\r\nFloat=1.5\r\nFlag=1\r\n"
           "; a comment\r\n[main]\r\nName=second\r\n[Other]\r\nNoEquals\r\n=empty key\r\nKey = spaced \r\n")
    put("ini", "settings.ini", gbk(ini))
    put("ini", "lf.ini", b"[A]\nx=1\n[B]\ny=2\n")

    put("text_engine", "text.txt", b"\x00" + gbk("beta=B\r\nAlpha=1\r\n晴天=周杰伦\r\nnovalue\r\n"))
    fast = b"".join(i32(0 if b <= 65 else (2 if b == 66 else 3)) for b in range(257))
    details = (struct.pack("<iHH", 5, 5, 1) + struct.pack("<iHH", 11, 6, 3) + struct.pack("<iHH", 0, 4, 1))
    data = b"betaB" b"Alpha1" b"alpha2two"
    binary = i32(20030523) + i32(28) + i32(257) + i32(1056) + i32(3) + i32(1080) + i32(20) + fast + details + data
    for mode in range(1, 5):
        put("text_engine", "golden-mode%d" % mode, bytes([mode | 0x80]) + binary)

    links = ('<?xml version="1.0" encoding="GB2312"?>\n<LinkGroups ChildCount="1"><Child0>'
             '<LinkItem Title="十年" Artist="陈奕迅" Album="" State="0" FileSize="100" ChildCount="1">'
             '<Urls UrlCount="2"><Url0 Url="http://127.0.0.1/a&amp;b.wma" ConnectSpeed="120" '
             'DownloadSpeed="2.25"/><Url1 Url="http://127.0.0.1/c.mp3"/></Urls>'
             '<Child0><LinkItem Title="&lt;alt&gt;" ChildCount="0"><Urls UrlCount="0"/></LinkItem></Child0>'
             '</LinkItem></Child0></LinkGroups>')
    put("song_links", "group.xml", b"\x01" + gbk(links))
    put("song_links", "item.xml", b"\x00" + gbk(links[links.index("<LinkItem"):links.rindex("</Child0>")]))

    frame = lambda code, data: struct.pack("<II", code, len(data)) + data
    put("local_frames", "frames", b"\x03" + frame(0xC0000001, b"hello") + frame(7, b"") + frame(1, b"x" * 40))
    put("local_frames", "too-long", b"\x00" + struct.pack("<II", 1, 0x7FFFFFFF))

    for i, text in enumerate(["2007年5月3日", "2007-5-3 9:04:05", "&#38;&#x4E2D;&amp;&nbsp;%D6%D0%CE%C4",
                              "http://user:pw@127.0.0.1:8080/a/b/c.mp3?x=1&y=%20#top", "../up/x.html",
                              "0x1F", "-2147483648", "01:02:03:74", "12:34:56"]):
        put("text_helpers", "text%d" % i, b"\x01" + text.encode("utf-8"))


def record_seeds():
    # Stream values, each after the integer that chooses its kind (see the target).
    bmp32 = (b"BM" + struct.pack("<IHHI", 70, 0, 0, 54) + struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 32, 0, 16, 0, 0, 0, 0)
             + bytes([1, 2, 3, 4] * 4))
    bmp1 = (b"BM" + struct.pack("<IHHI", 70, 0, 0, 62) + struct.pack("<IiiHHIIiiII", 40, 8, 2, 1, 1, 0, 8, 0, 0, 2, 0)
            + bytes([0, 0, 0, 0, 255, 255, 255, 0]) + bytes([0x55, 0, 0, 0, 0xAA, 0, 0, 0]))
    stream = (i32(0) + i32(7) + i32(1) + b"\x01" + i32(2) + struct.pack("<q", 1 << 40) + i32(3) + struct.pack("<d", 1.5)
              + i32(4) + string(gbk("周杰伦")) + i32(5) + string(gbk("2007年5月3日"))
              + i32(6) + string(b"2007-5-3 9:04:05") + i32(7) + string(bmp32) + i32(7) + string(bmp1))
    put("stream", "values", stream)

    # Object records: a link object with a child of each plain class.
    def link(children=b"", version=1):
        head = i32(version) + (i32(3) + i32(9) if version == 1 else b"")
        return head + children
    children = i32(2) + string(b"TUltraLinkObject") + link(i32(0)) + string(b"TUltraLinkObject") + link(i32(0), 0)
    for choice in range(10):
        put("objects", "nested-%d" % choice, bytes([choice]) + link(children))


def chart_seeds():
    # The chart lists' cache (choice 0) and a keyword file (choice 1), as the
    # chart browser writes them.
    def item(ident=0, last=0, children=b"", count=0):
        return i32(1) + i32(ident) + i32(last) + i32(count) + children + i32(1) + i32(1)

    def obj(ident=0, last=0, children=b"", count=0):
        return i32(1) + item(ident, last, children, count)

    def songs(entries, cls=b"TMdrBatchDownEngineSongItem"):
        children = b"".join(string(cls) + i32(2) + string(t) + string(a) + string(k) + i32(-1) + obj(n + 1)
                            for n, (t, a, k) in enumerate(entries))
        return i32(2) + string(b"") * 3 + i32(-1) + obj(0, len(entries), children, len(entries))

    def lists(entries):
        children = b"".join(string(b"TMdrBatchDownEngineSongList") + i32(1) + string(t) + string(u) + string(p)
                            + songs(s) + i32(1) + obj(n + 1) for n, (t, u, p, s) in enumerate(entries))
        return i32(1) + string(b"") * 3 + songs([]) + i32(1) + obj(0, len(entries), children, len(entries))

    top = [(b"Love", b"Songbird", b"Love Songbird"), (b"Rain", b"", b"Rain")]
    engine = (string(b"TMdrBatchDownEngineItem") + i32(1) + string(b"SongHall")
              + lists([(b"Top", b"http://127.0.0.1/top", b"ChartList.ini", top)]) + i32(1) + obj(1))
    engines = i32(1) + string(b"") + lists([]) + i32(1) + obj(0, 1, engine, 1)
    put("chart_lists", "cache", b"\x00" + i32(1) + engines + obj())
    put("chart_lists", "keywords", b"\x01" + songs([(b"rain", b"", b"rain"), (gbk("晴天"), b"", gbk("晴天"))],
                                                  b"TMdrBatchDownEngineSongObject"))


def artist_set_seeds():
    # A single-album file and a full set holding it, laid out field by field.
    def base(id=0, children=(), last=None):
        out = i32(1) + i32(id) + i32(len(children) if last is None else last) + i32(len(children))
        for name, record in children:
            out += string(name) + record
        return out + i32(1) + i32(1)

    empty_links = (i32(1) + i32(6) + string(b"") * 3 + i32(0) * 3 + i32(2) + string(b"") * 2 + i32(0)
                   + struct.pack("<d", 0) + base() + string(b"") + struct.pack("<d", 0) + i32(1) + i32(0) + i32(0)
                   + base() + base())

    def song(id, texts=(b"",) * 6):
        return i32(1) + b"".join(string(t) for t in texts) + empty_links + i32(1) + base(id)

    def picture(id, bmp=b"", children=()):
        return i32(1) + string(bmp) + i32(1) + base(id, children)

    def album(id, title=b"", songs=(), cover=b"", children=()):
        return (i32(3) + string(title) + string(b"") * 6 + i32(3) + string(cover) + string(b"") + picture(0)
                + i32(1) + string(b"") * 6 + empty_links + i32(1) + base(0, songs)
                + string(b"") + string(b"") + i32(1) + base(id, children))

    def catalog(id=0, albums=(), children=()):
        return (i32(1) + string(b"") * 2 + i32(0) + string(b"") + string(b"") + i32(0) + string(b"") * 11
                + album(0, children=albums) + picture(0) + i32(1) + base(id, children))

    def center(catalogs=()):
        return (i32(1) + string(b"KAVO Melvane ArtistGroups Data Module.") + string(b"notice") + i32(1)
                + string(b"UntitledVane") + string(b"") * 2 + i32(0) + catalog(children=catalogs) + base())

    cover = (b"BM" + struct.pack("<IHHI", 70, 0, 0, 54) + struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 32, 0, 16, 0, 0, 0, 0)
             + bytes([0, 0, 255, 128, 0, 255, 0, 255, 255, 0, 0, 64, 255, 255, 255, 0]))
    songs = [(b"TMdrMelvaneSongDataItem", song(1, (gbk("晴天"), gbk("周杰伦"), b"", gbk("晴天 周杰伦"), b"", b""))),
             (b"TMdrMelvaneSongDataItem", song(2, (gbk("东风破"), gbk("周杰伦"), b"", b"", b"", b"")))]
    one = album(1, gbk("叶惠美"), songs, cover)
    put("artist_sets", "album", album(0, gbk("叶惠美"), songs, cover))
    item = i32(1) + center([(b"TMdrMelvaneCatalogItem", catalog(1, [(b"TMdrMelvaneAlbumDataItem", one)]))]) + base(1)
    items = i32(1) + center() + base(0, [(b"TMdrMelvaneItem", item)])
    head = b"MLVN" + string(b"KAVO Melvane ArtistGroups Data Module.") + string(b"notice") + i32(1)
    put("artist_sets", "set-4", head + i32(4) + items + string(gbk("周杰伦精选")) + string(gbk("周杰伦"))
        + string(cover) + i32(125) + i32(200) + base())
    put("artist_sets", "set-1", head + i32(1) + items + base())


def web_seeds():
    # The pages and files that come from the web, as the tests serve them.
    def song(href, title, artist, album):
        return ('<div class="song"><a class="file" href="%s">get</a>\n<span class="title">%s</span>'
                '<span class="artist">%s</span><span class="album">%s</span></div>\n' % (href, title, artist, album))
    result = ('<html><head><title>SongHall</title></head><body><div class="results">\n'
              + song("/files/a1.mp3", "Qing Tian", "Jay Chou", "Ye Hui Mei")
              + song("/files/moved.mp3", "Qing Tian (Live)", "Jay Chou", "Moved")
              + song("http://127.0.0.1/x.wma", "&#26228;&#22825;", "&amp;", "")
              + '</div><div class="pages"><a href="/find?q=x&amp;p=2">2</a> '
                '<a href="/find?q=x&amp;p=2">Next</a></div></body></html>')
    put("engine_page", "songhall.html", b"\x00" + result.encode())
    hint = song("play('http://127.0.0.1/g1.mp3')", "Qing Tian", "Jay Chou", "Hits")
    put("engine_page", "songhall-hint.html", b"\x02<html><body>" + hint.encode() + b"</body></html>")
    cellar = ('<html><body><ul>\n<li class="hit"><a href="/song/1.html">Jay Chou - Qing Tian - Ye Hui Mei</a></li>\n'
              '<li class="hit"><a href="/song/2.html">Jay Chou - Qing Tian - Live</a></li>\n</ul></body></html>')
    put("engine_page", "tunecellar.html", b"\x01" + cellar.encode())

    def chart(parts):
        return ("<html><head><title>Chart</title></head><body><ul>" + parts + "</ul><p>footer</p></body></html>").encode()
    put("chart_list_page", "top.html", chart('<li class="song"><b>Love</b><i>Songbird</i></li>'
                                             '<li class="song"><i>Nobody</i></li><li class="song"><b>Rain</b></li>'))
    put("chart_list_page", "chinese.html", chart('<li class="song"><b>' + "晴天" + '</b><i>' + "周杰伦" + '</i></li>'))
    at = "http://charts.songhall.example"
    links = ["/find?word=Love+Song", "/find?page=2&word=rain", "/find?word=RAIN", "/find?other=x", "/find?word=",
             "/elsewhere?word=Nope", "/find", "/find?word=%D6%DC%BD%DC%C2%D7"]
    put("featured_page", "featured.html",
        chart("".join('<li><a href="%s%s">%d</a></li>' % (at, link, n) for n, link in enumerate(links))))

    def x(cls, text):
        return '<x class="%s">%s</x>' % (cls, text)
    album = ("<html><body>" + x("p", "/img/a.jpg") + x("t", "Blue  Album") + x("au", "/artist/7") + x("a", "Some Band")
             + x("g", "pop") + x("i", "An intro.") + x("k", "Song One") + x("k", "Song（Two）－Live") + x("k", "")
             + "</body></html>")
    put("album_page", "album.html", album.encode())
    put("album_page", "unclosed.html", ("<html><body>" + x("t", "T") + '<x class="k">no end').encode())

    linked = ('<html><head><title>My List</title></head><body><a href="kavo://ZMSD/?Song A">a</a>'
              '<a href="http://elsewhere.invalid/x">other</a><a href="KAVO://zmsd/?song a">same</a>'
              '<a href="page.html?x=kavo://ZMSD/?Song B kavo://ZMSD/?Song C">twice</a>'
              '<img src="kavo://zmsd/?Song D"></body></html>')
    put("song_list_page", "linked.html", b"\x00" + linked.encode())
    portal = ('<html><head><title>Portal List</title></head><body>'
              '<div><a href="http://find.test/m?word=Div%20Decoy">Div decoy</a></div>'
              '<table><tr><td><a href="/m?word=Td%20Decoy">Td</a></td></tr></table>'
              '<nobr><span><b><a href="/m?word=Song%20A&amp;x=1">Ignored text</a></b></span>'
              '<a href="/m?word=Second">beside the nested one</a>'
              '<a href="/m?word=Third">after a hit on this level</a></nobr>'
              '<nobr><a href="http://elsewhere.invalid/m?word=No">no</a>'
              '<i><a href="http://find.test/m?lm=1">  Plain   Song<br>by Someone</a></i></nobr>'
              '<nobr><a href="http://find.test/m?word=%B8%E8%C7%FA">gbk</a></nobr>'
              '<nobr><a href="/m?word=song%20a">dup</a></nobr>'
              '<nobr><a href="/m?word="></a><a href="/other">x</a></nobr></body></html>')
    put("song_list_page", "portal.html", b"\x01" + portal.encode())
    put("song_list_page", "table.html", b"\x01" + b'<title>T</title><nobr><a href="/x">x</a></nobr>'
        b'<div><p>first<br>line</p><a href="/m?word=From%20Div">d</a></div>'
        b'<table><tr><td><a href="/m?word=From%20Td">t</a></td></tr></table>')

    lrc = ("[ti:Song]\n[ar:Artist]\n[offset:500]\n[00:01.50]" + "周杰伦 – 晴天" + "\r\n[00:10][00:20]x\r"
           "[00:05]b\n[offset:-250]\n[00:10]a\n[1:02.50]no\n[][00:10]y\n]x[00:10]y\n[00:10.5]h\n[00:11.123]i\n")
    put("lrc", "utf8.lrc", b"\x3c" + lrc.encode("utf-8"))
    put("lrc", "gbk.lrc", b"\x3c" + gbk(lrc))
    put("lrc", "utf16.lrc", b"\x10" + b"\xff\xfe" + lrc.encode("utf-16-le"))
    put("lrc", "short.lrc", b"\x00[offset:99999999999999]\n[00:10]a\n[99:59.99]z")

    digest = "a" * 64
    put("upgrade_info", "one.ini", ("[Upgrade]\r\nVersion=1.2.0.0\r\nMessage=Faster searches\\nand more\r\n"
                                    "FileCount=1\r\nFile1=http://127.0.0.1/files/Engines%20new.ini.tmp\r\nSize1=120\r\n"
                                    "Sha256_1=" + digest + "\r\n").encode())
    put("upgrade_info", "two.ini", ("[Upgrade]\r\nVersion=2.0.0.0\r\nFileCount=3\r\nFile1=file:///etc/passwd\r\n"
                                    "Size1=-5\r\nFile2=http://127.0.0.1/a/..%2F..%2Fx?y=1\r\nSize2=33554433\r\n"
                                    "Sha256_2=" + digest.upper() + "\r\nFile3=\r\n").encode())

    def link(index, title, artist, url):
        return ('<LinkItem%d SongTitle="%s" ArtistTitle="%s" AlbumTitle="" SongType="0" ConnectState="2" '
                'SongFileSize="4096" MediaType="1" ConnectSpeed="10" DownloadSpeed="100" Source="site">'
                '<Urls UrlCount="1"><Url0>%s</Url0></Urls></LinkItem%d>' % (index, title, artist, url, index))
    second = ('<LinkItem1 SongTitle="青花瓷" ArtistTitle="周杰伦" AlbumTitle="我很忙" SongType="259" ConnectState="3" '
              'SongFileSize="5000000" MediaType="1" ConnectSpeed="40" DownloadSpeed="12.5" Source="one, two"/>')
    first = ('<LinkItem0 SongTitle="Tom &amp; &quot;Jerry&quot;" ArtistTitle="" AlbumTitle="" SongType="2" '
             'ConnectState="2" SongFileSize="4096" MediaType="0" ConnectSpeed="10" DownloadSpeed="300" Source="site">'
             '<Urls UrlCount="3"><Url1>http://b.example/2.wma</Url1><Url0>http://a.example/1.wma</Url0>'
             '<Url2>http://c.example/3.wma?a=1&amp;b=2</Url2><Url3>http://d.example/over-the-count.wma</Url3></Urls>'
             '</LinkItem0>')
    head = '<?xml version="1.0" encoding="gb2312"?>\r\n'
    put("link_groups", "reply.xml", b"\x00" + gbk(head + '<LinkGroups Keyword="QING hua ci" LinkCount="2">'
                                                 + second + first + '</LinkGroups>'))
    put("link_groups", "gap.xml", b"\x01" + gbk(head + '<LinkGroups Keyword="abc" LinkCount="3">'
                                               + link(0, "a", "b", "http://a/1.mp3") + link(2, "c", "d", "http://c/3.mp3")
                                               + '</LinkGroups>'))


def fault_seeds():
    # Frame and block counts whose product overflows a signed 64-bit number.
    descriptor = b"MAC " + struct.pack("<HH", 3990, 0) + struct.pack("<IIIIIIIII", 52, 24, 16, 0, 0, 0, 0, 0, 0)
    descriptor += bytes(52 - len(descriptor))
    header = struct.pack("<HHIIIHHI", 2000, 0, 0xFFFFFFFF, 100, 0xFFFFFFFF, 16, 2, 44100)
    put("ape", "fault-sample-count-overflow.ape", descriptor + header + bytes(16))
    # A reference already out of range, with digits enough to overflow.
    put("text_helpers", "fault-long-reference", b"\x00&#9999999999999999999;")
    # A 78-byte BMP claiming 13,828,099 x 2 pixels at one bit, no pixel data.
    bmp = (b"BM" + struct.pack("<IHHI", 78, 0, 0, 62)
           + struct.pack("<IiiHHIIiiII", 40, 13828099, 2, 1, 1, 0, 0, 0, 0, 0, 0)
           + bytes([0, 0, 0, 0, 255, 255, 255, 0]) + bytes(16))
    assert len(bmp) == 78
    put("stream", "fault-huge-bitmap", i32(7) + string(bmp))


def main():
    with tempfile.TemporaryDirectory() as tmp:
        media_seeds(tmp)
    text_seeds()
    record_seeds()
    chart_seeds()
    artist_set_seeds()
    web_seeds()
    fault_seeds()


if __name__ == "__main__":
    sys.exit(main())
