#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets that are made by hand or cut
from the shared test data (fuzz/corpus/NAME/). Run it from anywhere:

    python3 fuzz/make_seeds.py [TESTDATA_FOLDER]

The stream seeds start with two bytes that the streams target reads as its
options: the format (0 T42, 1 transport stream, 2 PES, 3 sliced VBI, 4 page
file, 5 detect) and the variant and flags. Transport-stream and PES seeds are
cut from the BSD-2-Clause recordings of the shared test data when it is
there; every other seed is made here."""
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
TESTDATA = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "shared", "testdata")

HAMMING_8_4 = [0x15, 0x02, 0x49, 0x5E, 0x64, 0x73, 0x38, 0x2F, 0xD0, 0xC7, 0x8C, 0x9B, 0xA1, 0xB6, 0xFD, 0xEA]


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("latin-1")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def odd_parity(byte):
    byte &= 0x7F
    return byte | (0x80 if bin(byte).count("1") % 2 == 0 else 0)


def address(magazine, row):
    return bytes([HAMMING_8_4[(magazine & 7) | ((row & 1) << 3)], HAMMING_8_4[(row >> 1) & 0x0F]])


def header(magazine, page, subcode=0, control=0, text="BRIMTAL 100 Mon 14 Dec 18:00/00"):
    units, tens = page & 0x0F, page >> 4
    fields = [units, tens, subcode & 0xF, ((subcode >> 4) & 0x7) | ((control & 1) << 3),
              (subcode >> 8) & 0xF, ((subcode >> 12) & 0x3) | ((control >> 1 & 3) << 2),
              (control >> 3) & 0xF, (control >> 7) & 0xF]
    body = bytes(HAMMING_8_4[f] for f in fields)
    display = bytes(odd_parity(ord(c)) for c in text.ljust(32)[:32])
    return address(magazine, 0) + body + display


def row(magazine, number, text):
    return address(magazine, number) + bytes(odd_parity(ord(c)) for c in text.ljust(40)[:40])


def link_row(magazine):
    # Packet 27/0: a designation code, six links of six Hamming bytes, a link control byte and a CRC.
    links = b""
    for page in (0x01, 0x02, 0x03, 0x04, 0xFF, 0x00):
        links += bytes(HAMMING_8_4[v] for v in (page & 0xF, page >> 4, 0xF, 0x7, 0xF, 0x3))
    return address(magazine, 27) + bytes([HAMMING_8_4[0]]) + links + bytes([HAMMING_8_4[0xF], 0x00, 0x00])


def t42_page():
    packets = [header(1, 0x00), link_row(1)]
    for n in range(1, 24):
        packets.append(row(1, n, "Row %02d \x1b\x01red \x1dnew background" % n))
    packets.append(header(2, 0x34, 0x0001, 0x10, "second magazine page"))
    packets.append(row(2, 1, "\x0dDouble height"))
    packets.append(header(1, 0xFF))
    return b"".join(packets)


def reverse_bits(byte):
    return int("{:08b}".format(byte)[::-1], 2)


def t42_seeds(page):
    write("streams", "t42_bare", bytes([0, 0]) + page)
    write("streams", "t42_reversed", bytes([0, 1]) + bytes(reverse_bits(b) for b in page))
    framed = b"".join(b"\x27" + page[i:i + 42] for i in range(0, len(page), 42))
    write("streams", "t42_framed", bytes([0, 2]) + framed)
    run_in = b"".join(b"\x55\x55\x27" + page[i:i + 42] for i in range(0, len(page), 42))
    write("streams", "t42_run_in", bytes([0, 3]) + run_in[:1400])
    write("streams", "detect_t42", bytes([5, 0]) + page)


def sliced_seeds(page):
    records = b""
    for i in range(0, min(len(page), 42 * 12), 42):
        records += struct.pack("<IIII", 1, (i // 42) % 2, 7 + i // 42, 0) + page[i:i + 42] + bytes(6)
    records += struct.pack("<IIII", 0, 0, 0, 0) + bytes(48)
    write("streams", "sliced_little", bytes([3, 0]) + records)
    big = b""
    for i in range(0, len(records), 64):
        rec = records[i:i + 64]
        words = struct.unpack("<IIII", rec[:16])
        big += struct.pack(">IIII", *words) + rec[16:]
    write("streams", "sliced_big", bytes([3, 1]) + big)


def pes_packet(data_units, pts=None):
    # A private stream 1 PES packet of EBU teletext data units.
    header_data = b""
    flags = 0x00
    if pts is not None:
        flags = 0x80
        header_data = bytes([0x21 | ((pts >> 29) & 0x0E), (pts >> 22) & 0xFF, 0x01 | ((pts >> 14) & 0xFE),
                             (pts >> 7) & 0xFF, 0x01 | ((pts << 1) & 0xFE)])
    stuffing = bytes([0xFF]) * (36 - 9 - len(header_data))
    payload = bytes([0x10]) + data_units
    body = bytes([0x84, flags, len(header_data) + len(stuffing)]) + header_data + stuffing + payload
    return b"\x00\x00\x01\xBD" + struct.pack(">H", len(body)) + body


def data_units(page):
    units = b""
    for i in range(0, len(page), 42):
        packet = bytes(reverse_bits(b) for b in page[i:i + 42])
        units += bytes([0x02, 0x2C, 0xE0 | (7 + (i // 42) % 16), 0xE4]) + packet
    return units


def ts_packets(pid, payload, counter_start=0, unit_start=True):
    out = b""
    counter = counter_start
    first = True
    while payload:
        chunk, payload = payload[:184], payload[184:]
        pusi = 0x40 if (first and unit_start) else 0
        if len(chunk) < 184:
            # An adaptation field fills the packet.
            fill = 184 - len(chunk) - 1
            adaptation = bytes([fill]) + (bytes([0x00]) + bytes([0xFF]) * (fill - 1) if fill > 0 else b"")
            out += bytes([0x47, pusi | (pid >> 8), pid & 0xFF, 0x30 | counter]) + adaptation + chunk
        else:
            out += bytes([0x47, pusi | (pid >> 8), pid & 0xFF, 0x10 | counter]) + chunk
        counter = (counter + 1) & 0x0F
        first = False
    return out


def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if crc & 0x80000000 else (crc << 1) & 0xFFFFFFFF
    return crc


def section(table_id, extension, body):
    length = 5 + len(body) + 4
    head = bytes([table_id, 0xB0 | (length >> 8), length & 0xFF]) + struct.pack(">H", extension) + bytes([0xC1, 0, 0])
    data = head + body
    return data + struct.pack(">I", crc32_mpeg(data))


def psi_packet(pid, table):
    return ts_packets(pid, b"\x00" + table)


def ts_seed(page):
    pat = section(0x00, 1, struct.pack(">HH", 1, 0xE000 | 0x100))
    descriptor = bytes([0x56, 5]) + b"eng" + bytes([0x09, 0x00])
    stream = bytes([0x06, 0xE0 | 0x01, 0x42, 0xF0, len(descriptor)]) + descriptor
    pmt = section(0x02, 1, struct.pack(">HH", 0xE000 | 0x1FFF, 0xF000) + stream)
    units = data_units(page)
    stream_bytes = psi_packet(0, pat) + psi_packet(0x100, pmt)
    stream_bytes += ts_packets(0x142, pes_packet(units[:46 * 12], pts=90000))
    stream_bytes += ts_packets(0x142, pes_packet(units[46 * 12:46 * 24], pts=93600), counter_start=4)
    write("streams", "ts_made_188", bytes([1, 0]) + stream_bytes)
    write("streams", "detect_ts", bytes([5, 0]) + stream_bytes)
    with_prefix = b"".join(b"\x00\x00\x00\x00" + stream_bytes[i:i + 188] for i in range(0, len(stream_bytes), 188))
    write("streams", "ts_made_192", bytes([1, 1]) + with_prefix)
    write("streams", "pes_made", bytes([2, 0]) + pes_packet(units[:46 * 8], pts=1234567))


def ts_cut(name, out, tables, teletext, count):
    # The first packet of each table PID (the PAT, then the PMTs), then the
    # first packets of the teletext PID.
    path = os.path.join(TESTDATA, "ts", name)
    if not os.path.exists(path):
        return
    data = open(path, "rb").read()
    firsts = {}
    payload = b""
    taken = 0
    for i in range(0, len(data) - 187, 188):
        packet = data[i:i + 188]
        pid = ((packet[1] & 0x1F) << 8) | packet[2]
        if pid in tables and pid not in firsts and packet[1] & 0x40:
            firsts[pid] = packet
        if pid == teletext and taken < count:
            payload += packet
            taken += 1
    head = b"".join(firsts[pid] for pid in tables if pid in firsts)
    write("streams", out, bytes([5, 0]) + head + payload)


def pes_cut():
    path = os.path.join(TESTDATA, "pes", "tsduck-test012-arte-fr.pes")
    if os.path.exists(path):
        write("streams", "pes_arte_cut", bytes([2, 0]) + open(path, "rb").read()[:3000])


TTI_FULL = """DE,Fuzz seed: every command
DS,made by hand
SP,/tmp/page.tti
CT,8,T
PN,10001
SC,0001
PS,8000
RE,0
PF,0,0
MS,0
OL,0,XXXXXXXXBRIMTAL
OL,1,\x1bAred text \x1bGwhite \x10tall
OL,2,Plain row two
OL,24,\x1bARed \x1bBGreen \x1bCYellow \x1bFCyan
OL,26,@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@
OL,27,D@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@
OL,28,@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@
OL,29,@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@
FL,101,102,103,104,8ff,100
LK,200,300
LK,201,news:1A0:0001
LK,202,https://example.org/a
LN,G,123,Sport news
LN,C,https://example.org/,Website here
LN,I,150,index
LT,1,0,40,150
LT,23,39,1,x:100
CU,5,6,7,8
CK,considered,hidden-content
LG,I,hello
LG,W,careful
LG,E,broken
PN,10002
SC,0002
OL,1,Second sub-page \xc3\xa9\xe2\x82\xac
PN,1A005
OL,3,\x1b\x41Third
"""


def tti_seeds():
    write("streams", "tti_full", bytes([4, 0]) + TTI_FULL.encode("latin-1"))
    write("streams", "tti_detect_encoded", bytes([5, 0x04]) + TTI_FULL.encode("latin-1"))
    write("streams", "tti_crlf_bom", bytes([5, 0]) + b"\xef\xbb\xbfDE,News\r\nPN,100\r\nOL,1,Hello\r\nOL,30,x\r\nOL,x,y\r\n")
    write("streams", "tti_bad_values", bytes([4, 0x04]) + b"PN,1FE\nPS,zzzz\nSC,FFFFF\nRE,99\nPF,9,9\nCU,1,2,3,4,70000\n"
          b"LK,9xx,100\nLT,24,0,1,100\nLN,Q,100\nCK,seen,nothing\nLG,x\nOL,27,E" + b"A" * 60 + b"\nOL,28,@\nZZ,1\n")


def kept_file_seeds():
    write("settings", "defaults", "brimtal-settings 1\nhome brimtal:home\nsound on\nvolume 100\nbar off\n"
          "restore on\nremote hidden\nupdates on\ncookies keep\n")
    write("settings", "every_keyword", "brimtal-settings 1\r\nhome https://tv.example/news/\r\nsound off\r\nvolume 7\r\n"
          "proxy socks5 ::1 1080\r\nallow-local 192.168.1.20\r\nallow-local fe80::1\r\nbar on\r\nrestore off\r\n"
          "remote floating 16384 20\r\nupdates off\r\ncookies block\r\ncookie-block https://a.example/tv/\r\n"
          "cookie-block http://b.example/\r\n")
    write("settings", "bad_lines", "brimtal-settings 1\nvolume 101\nvolume +\nremote floating 1\nproxy http proxy.example 3128\n"
          "SOUND on\nhome file:///tmp/x.t42#100\nproxy http [::1] 99999\nallow-local 8.8.8.8\n")
    entry = "entry\t0\t1700000000\thttps://tv.example/news/#100\tNews \xc3\xa9\n"
    write("session", "two_windows", "brimtal-session 3\nactive\t1\nwindow\t10\t20\t800\t600\t0\ntab\t0\t1\n" + entry
          + "entry\t1\t1700000100\tfile:///srv/tv.t42#101\tFile\ntab\t0\t0\t1\n" + entry + "window\nactive\t0\ntab\t0\t0\n"
          + entry + "closed\t2\ntab\t0\t0\n" + entry)
    write("session", "bad_lines", "brimtal-session 3\r\nwindow\t0\t0\t0\t10\t0\r\ntab\t0\t1\r\n" + entry
          + "entry\t0\t-1\thttps://x.org/a\tT\nbogus\nactive\t9\n")
    write("history", "rows", "brimtal-history 1\n1970-01-01\t0\t0\t1\t0\thttps://a.example/\tC\tT\n"
          "2026-12-14\t1765700000\t3600\t3\t1\thttps://tv.example/news/\tBBC\tNews \xc3\xa9\n"
          "2026-12-14\t1765700001\t-18000\t1\t0\tfile:///srv/tv.t42\tC\tTitle\n")
    write("history", "bad_lines", "brimtal-history 1\r\n\r\n\n1970-01-01\t0\t0\t1\t0\thttps://a.example/\tC\tT\r\n"
          "bad\n1970-13-01\t1\t0\t1\t0\thttps://b.example/\tC\tT\n2026-02-30\tx\t0\t1\t0\tbrimtal:home\tC\tT")
    write("bookmarks", "tree", "brimtal-bookmarks 1\nfolder\t1\t0\tBookmarks bar\nbookmark\t3\t1\tBar one\thttps://bar.example/\n"
          "folder\t2\t0\tOther bookmarks\nfolder\t4\t2\tNews\nbookmark\t5\t4\tInside\tbrimtal:home\n"
          "folder\t6\t4\tDeeper \xe2\x82\xac\nbookmark\t7\t6\tFile\tfile:///srv/tv.t42#100\n")
    write("bookmarks", "bad_lines", "brimtal-bookmarks 1\r\nfolder\t1\t0\tBookmarks bar\r\nbookmark\t3\t9\tLost\thttps://x/\r\n"
          "folder\t4\t4\tSelf\nbookmark\t5\t1\t\tjavascript:alert(1)\nfolder\t2\t0\tOther bookmarks\n")


def cookie_and_web_seeds():
    write("cookies", "inner", "\x00brimtal-cookie-file 1\nchannel\tc3\thttp://a.example/\n"
          "channel\tc9\thttps://b.example:8443/tv/\r\n\r\nbrimtal-cookies 2\n"
          "1700000100 1600000000 1800000000 57 2 1 1 2 c3av/a\n"
          "1700000100 1600000000 1800000000 0 2 1 1 1 c9bv/\n")
    write("cookies", "inner_bad", "\x00brimtal-cookie-file 1\nchannel\tc3\thttp://a.example/\nchannel\tc3\thttp://c.example/\n"
          "channel\tc6\thttp://G.example/\nchannel\tc11\tws://g.example/\n\nbrimtal-cookies 2\n"
          "1700000100 1600000000 1600000000 256 2 1 1 1 c3cv/\n1700000100 0 0 0 2 1 1 9 c3ev/")
    write("cookies", "set_cookie", "\x01session=1\nk=v; Max-Age=100; Secure; HttpOnly; SameSite=Lax; Path=/news\n"
          "__Host-id=7; Secure; Path=/\nold=x; Expires=Wed, 21 Oct 2015 07:28:00 GMT\n"
          "p=1; Partitioned; Secure; SameSite=None\nd=2; Domain=other.example\nempty=\n=novalue\n")
    write("cookies", "sealed", "\x02brimtal-cookies-sealed 1 chacha20-poly1305\n" + "\x00" * 12 + "ciphertext" + "\x01" * 16)
    for name, text in [("url_https", "https://User@Tv.Example:443/a/../b/./c?q=1#100"),
                       ("url_ipv6", "http://[::ffff:1.2.3.4]:8080/x%41y"),
                       ("url_ipv4", "http://0x7f.1/"), ("url_idn", "https://xn--bcher-kva.example/\xc3\xa9")]:
        write("web", name, "\x00" + text)
    for name, text in [("address_file", "file:///srv/tv/record.t42#1A0.0003"),
                       ("address_web", "  HTTPS://tv.example/news#100 "), ("address_home", "brimtal:home"),
                       ("address_bare", "tv.example:8080/x#8FF")]:
        write("web", name, "\x01" + text)
    for name, text in [("proxy_socks", "socks5://[::1]:1080"), ("proxy_http", "http://proxy.example:3128/")]:
        write("web", name, "\x02" + text)
    for name, text in [("date_rfc", "Wed, 21 Oct 2015 07:28:00 GMT"), ("date_odd", "Sunday, 06-Nov-94 08:49:37 GMT"),
                       ("date_asctime", "Sun Nov  6 08:49:37 1994")]:
        write("web", name, "\x03" + text)


def whole_path_seeds():
    # The whole-path target detects the format itself: the stream seeds
    # without their two option bytes.
    folder = os.path.join(CORPUS, "streams")
    for name in ["t42_bare", "t42_run_in", "ts_made_188", "ts_arte_cut", "pes_made", "sliced_little", "tti_full",
                 "tti_bad_values"]:
        path = os.path.join(folder, name)
        if os.path.exists(path):
            write("whole_path", name, open(path, "rb").read()[2:])


def updater_frame(kind, payload):
    return bytes([kind]) + struct.pack(">I", len(payload)) + payload


def core_events_seeds():
    # The core's event target reads items of a selector byte (0 the
    # interface, 1 a decoder, 2 the fetcher, 3 the keyboard, 4 the sound
    # helper, 5 the updater, 6 a clock step, 7 an end) and a message: the
    # wire target's seeds (a channel byte and a step byte first), grouped
    # by peer, with a clock step of 100 ms between messages.
    folder = os.path.join(CORPUS, "wire")
    step = bytes([6 + 8])
    peers = [("to_core", 0), ("from_decoder", 1), ("from_fetcher", 2), ("from_keyboard", 3), ("from_sound", 4)]
    mixed = b""
    for prefix, selector in peers:
        names = sorted((n for n in os.listdir(folder) if n == prefix or n.startswith(prefix + "_")),
                       key=lambda n: int(n.rsplit("_", 1)[1]) if n[-1].isdigit() else 0)
        messages = [open(os.path.join(folder, n), "rb").read()[2:] for n in names]
        for group in range(0, len(messages), 6):
            items = b"".join(bytes([selector]) + m + step for m in messages[group:group + 6])
            write("core_events", "%s_%d" % (prefix, group // 6 + 1), items)
        if messages:
            mixed += bytes([selector]) + messages[0] + step
    version = b"9.9.9"
    updater = [
        updater_frame(11, bytes([1, len(version)]) + version + bytes(8)),
        updater_frame(12, bytes([len(version)]) + version),
        updater_frame(13, struct.pack(">H", 11) + b"no networks" + bytes([1]) + bytes(8)),
        updater_frame(11, bytes([0]) + bytes(8)),
    ]
    write("core_events", "from_updater", b"".join(bytes([5]) + m + step for m in updater))
    # Every peer's end, one broken: the decoder of channel 1, then the fetcher.
    ends = bytes([7 + 8 * 1, 7 + 8 * 2 + 0x40, 7 + 8 * 3, 7 + 8 * 4, 7 + 8 * 5])
    write("core_events", "mixed", mixed + bytes([5]) + updater[0] + ends)


def reader_message(kind, payload):
    return bytes([kind]) + struct.pack(">I", len(payload)) + payload


def reader_text(text):
    data = text.encode("utf-8")
    return struct.pack(">H", len(data)) + data


def bookmark_entries_seeds():
    # What the bookmark reader writes: folders, their ends, bookmarks, and
    # the count at the end.
    folder = lambda name: reader_message(0x49, reader_text(name))
    end_folder = reader_message(0x4A, b"")
    bookmark = lambda name, address: reader_message(0x4B, reader_text(name) + reader_text(address))
    count = lambda n: reader_message(0x4C, struct.pack(">I", n))
    write("bookmark_entries", "tree",
          folder("Teletext") + bookmark("Front", "https://tv.example/#100")
          + folder("Sport") + bookmark("Scores", "tv.example/sport#302") + end_folder
          + bookmark("Weather", "https://tv.example/weather#400") + end_folder
          + bookmark("Home", "brimtal:home") + count(4))
    write("bookmark_entries", "odd",
          end_folder + end_folder + bookmark("", "") + bookmark("File", "file:///srv/tv/a.t42")
          + folder("") + folder("Ünïcode \u00e9") + bookmark("x" * 40, "https://" + "a" * 60 + ".example/")
          + count(0xFFFFFFFF))
    write("bookmark_entries", "no_end", folder("Open") + bookmark("A", "https://a.example/"))
    write("bookmark_entries", "other_message", bookmark("A", "https://a.example/") + reader_message(0x4E, b""))


def netscape_seeds():
    # Another browser's bookmark export, as the decoder's bookmark reader
    # takes it: every tag and attribute it reads, references, comments, and
    # markup it must pass over.
    doctype = "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n"
    write("netscape", "export", (doctype
          + "<!-- This is an automatically generated file.\n     It will be read and overwritten. -->\n"
          + "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">\n"
          + "<TITLE>Bookmarks</TITLE>\n<H1>Bookmarks</H1>\n<DL><p>\n"
          + "    <DT><H3 ADD_DATE=\"1700000000\" LAST_MODIFIED=\"1700000001\" PERSONAL_TOOLBAR_FOLDER=\"true\">"
          + "Bookmarks bar</H3>\n    <DL><p>\n"
          + "        <DT><A HREF=\"https://tv.example/news/#100\" ADD_DATE=\"1700000000\" ICON=\"data:image/png;base64,"
          + "iVBORw0KGgo=\">News &amp; weather</A>\n"
          + "        <DT><A HREF='https://tv.example/sport#302' SHORTCUTURL=\"s\" TAGS=\"a,b\">Sport</A>\n"
          + "        <DD>A description\n"
          + "        <HR>\n"
          + "    </DL><p>\n"
          + "    <DT><H3>Other</H3>\n    <DL><p>\n"
          + "        <DT><A href=brimtal:home>Home</a>\n"
          + "    </DL><p>\n</DL><p>\n").encode("utf-8"))
    write("netscape", "references", (doctype
          + "<DL><DT><H3>&lt;&gt;&amp;&quot;&apos;&nbsp;&#65;&#x42;&#X43;&#+68;&#xD800;&#1114112;&bogus;&amp</H3>"
          + "<DL><DT><A HREF=\"https://a.example/?x=1&amp;y=2&#35;3\">  spaced \t\n out  </A>"
          + "<DT><A HREF=\"  \">blank address</A><DT><A>no address</A><DT><A HREF>empty</A>"
          + "<DT><A HREF = \"https://b.example/\" HREF=\"https://second.example/\">first wins</A>"
          + "<DT><A title=\"x>y\" HREF=\"https://c.example/\"/>self-closed</A>"
          + "</DL></DL>").encode("utf-8"))
    write("netscape", "nesting", (doctype + "<DL>" + "".join(f"<DT><H3>F{i}</H3><DL>" for i in range(18))
          + "<DT><A HREF=\"https://deep.example/\">deep</A>" + "</DL>" * 20
          + "<DL><H3>title then no folder</H3><A HREF=\"u\">after</A></DL><H3>dangling</H3>"
          + "<A HREF=\"https://open.example/\">never closed").encode("utf-8"))
    write("netscape", "odd_bytes", b"\xef\xbb\xbf \r\n<!doctype netscape-bookmark-file-1>"
          + b"<DL><DT><H3>Caf\xc3\xa9 \xff\xfe bad \xe2\x82</H3><DL>"
          + b"<DT><A HREF=\"https://x.example/\xc3\x28\">\xed\xa0\x80 surrogate \xf4\x90\x80\x80</A>"
          + b"<DT><H3><A HREF=\"u\">link in a title</A></H3><DL></DL>"
          + b"<!-- comment <A HREF=\"hidden\">no</A> --><!-- unclosed comment <A HREF=\"u\">x</A>")
    # Past the limits: a title cut inside a character, an address one byte too long.
    write("netscape", "long", (doctype + "<DL><DT><H3>" + "a" + "\u00e9" * 520 + "</H3><DL>"
          + "<DT><A HREF=\"https://a.example/" + "b" * 2031 + "\">too long</A>"
          + "<DT><A HREF=\"https://a.example/" + "b" * 2030 + "\">" + "&amp;" * 300 + "</A></DL></DL>").encode("utf-8"))
    write("netscape", "not_netscape", "<html><body><A HREF=\"https://a.example/\">a</A></body></html>")


def opus_packets(name, count, first=0):
    # The first `count` packets from packet `first` of a test vector (an empty
    # list without the test data).
    path = os.path.join(TESTDATA, "opus", name + ".bit")
    if not os.path.exists(path):
        return []
    bit = open(path, "rb").read()
    packets, at = [], 0
    while at + 8 <= len(bit) and len(packets) < first + count:
        length = struct.unpack(">I", bit[at:at + 4])[0]
        packets.append(bit[at + 8:at + 8 + length])
        at += 8 + length
    return packets[first:]


def sound_seeds():
    # The sound target: 0 the receiver's items, 1 a record body, 2 an IMA
    # ADPCM block, 3 Opus packets (see fuzz/targets/sound.cpp).
    def record_item(kind, body, reverse=False):
        control = 1 | ((kind - 1) << 2) | ((len(body) >> 8) << 4) | (0x80 if reverse else 0)
        return bytes([control, len(body) & 0xFF]) + body
    tick = bytes([2, 10])
    page_100 = bytes([3, 0x01, 0x00])

    def definition(handle, codec, rate, block_size, total, count):
        return (bytes([handle]) + struct.pack(">HI", 1, 7) + bytes([codec, rate])
                + struct.pack(">HIH", block_size, total, count))

    def blocks(handle, first, data):
        return bytes([handle]) + struct.pack(">HH", 1, first) + data

    def control(channel, sequence, operation, handle, gain=80, fade=5, flags=0, page=0xFFFF):
        return bytes([channel]) + struct.pack(">HBBHBHBBH", sequence, operation, handle, 1, gain, fade, flags, 0, page)
    pcm = bytes((i * 37) & 0xFF for i in range(400))
    write("sound", "pcm_stored",
          b"\x00" + record_item(1, definition(1, 0, 0, 200, 200, 2)) + record_item(2, blocks(1, 0, pcm), True)
          + page_100 + record_item(3, control(0, 1, 1, 1, page=0x100)) + tick
          + record_item(3, control(0, 2, 3, 1, gain=20, fade=100)) + tick + record_item(3, control(0, 3, 2, 1)))
    ima_path = os.path.join(TESTDATA, "ima", "ima-256.wav")
    if os.path.exists(ima_path):
        wav = open(ima_path, "rb").read()
        data = wav[wav.index(b"data") + 8:]
        write("sound", "ima_stored",
              b"\x00" + record_item(1, definition(2, 1, 7, 256, 1010, 2)) + record_item(2, blocks(2, 0, data[:512]))
              + record_item(3, control(1, 1, 1, 2, flags=1)) + tick + tick)
        write("sound", "ima_block", b"\x02\xff" + data[:256])
    write("sound", "record_control", b"\x01\x03" + control(2, 9, 1, 3, flags=2, page=0x1A0))
    write("sound", "record_definition", b"\x01\x01" + definition(3, 2, 7, 160, 0, 0) + bytes([1, 2, 0xAB, 0xCD]))
    for name in ["silk-wb-20k", "hybrid-fb-40k-loss10", "celt-fb-64k-cbr", "mode-switching"]:
        packets = opus_packets(name, 12)
        if packets:
            write("sound", "opus_" + name.replace("-", "_"), b"\x03" + b"".join(bytes([len(p)]) + p for p in packets))
    # A live Opus sound: its packets as blocks of the record.
    first = opus_packets("silk-wb-20k", 1)
    if first:
        packet = first[0]
        write("sound", "opus_live",
              b"\x00" + record_item(1, definition(4, 2, 7, len(packet), 0, 0))
              + record_item(2, blocks(4, 0, packet)) + record_item(3, control(3, 1, 1, 4)) + tick
              + record_item(2, blocks(4, 1, packet)) + tick)
        write("sound", "opus_stored",
              b"\x00" + record_item(1, definition(5, 2, 7, len(packet), 1920, 2))
              + record_item(2, blocks(5, 0, packet + packet)) + record_item(3, control(2, 1, 1, 5)) + tick)


def opus_differential_seeds():
    # The Opus differential target: packets, each after its length byte.
    def stream(packets):
        return b"".join(bytes([len(p)]) + p for p in packets)
    for name, first in [("silk-nb-12k", 0), ("silk-wb-20k", 54), ("hybrid-swb-32k", 0), ("hybrid-fb-40k-loss10", 5),
                        ("celt-wb-24k", 0), ("mode-switching", 20)]:
        packets = opus_packets(name, 12, first)
        if packets:
            write("opus_differential", "stream_" + name.replace("-", "_"), stream(packets))
    # A hybrid frame whose redundancy length is invalid (the frame is emptied).
    write("opus_differential", "hybrid_emptied", stream([bytes.fromhex(
        "6888ca94622ba5173b6f38c425241b1b7cd091324d8c241b8470df024a560e7bc53433160cf6")]))
    # Every configuration, mono and stereo, with frame-count codes 0 to 3 and
    # padding, around frame bytes of the matching mode.
    made = [bytes((i * 73 + 11) & 0xFF for i in range(60))]
    frames = {mode: ([p[1:] for p in opus_packets(name, 3, 10)] or made)
              for mode, name in [("silk", "silk-wb-20k"), ("hybrid", "hybrid-fb-40k"), ("celt", "celt-wb-24k")]}
    for config in range(32):
        mode = "silk" if config < 12 else "hybrid" if config < 16 else "celt"
        frame = frames[mode][config % len(frames[mode])][:120]
        half = frame[:len(frame) // 2]
        packets = []
        for stereo in (0, 4):
            toc = config << 3 | stereo
            packets += [bytes([toc]) + frame,
                        bytes([toc | 1]) + half + half,
                        bytes([toc | 2, len(half) // 2]) + half,
                        bytes([toc | 3, 0x01]) + frame,
                        bytes([toc | 3, 0x41, 10]) + frame + bytes(10),
                        bytes([toc | 3, 0x82, len(half) // 3]) + half,
                        bytes([toc | 3, 0x43, 3]) + half[:30] + bytes(3)]
        write("opus_differential", "config_%02d" % config, stream(packets))


def update_seeds():
    # The update target: 0 a state file, 1 bytes holding a version mark,
    # 2 a version text, 3 a message of the updater (its kind byte, then its
    # payload).
    write("update", "state_full", "\x00brimtal-state 2\ncurrent 1.2.3\nprevious 1.2.2\ntrial 1.3.0 2 4 1\n"
          "rolled-back 1.2.4\nbad 1.2.4\nbad 1.2.10\n")
    write("update", "state_plain", "\x00brimtal-state 1\ncurrent 0.1.0\n")
    write("update", "mark", b"\x01" + bytes(range(32)) + b"\x01brimtal-version\x01" + b"2.10.3\x01" + bytes(16))
    write("update", "version", "\x022.10.3")
    version = b"9.9.9"
    write("update", "updater_checked", b"\x03" + bytes([11, 1, len(version)]) + version + bytes(8))
    write("update", "updater_failed", b"\x03" + bytes([13]) + struct.pack(">H", 11) + b"no networks" + bytes([1]) + bytes(8))


def broker_frame(kind, payload=b""):
    return bytes([kind]) + struct.pack(">I", len(payload)) + payload


def broker_text(text):
    data = text.encode("utf-8")
    return struct.pack(">H", len(data)) + data


def spawn_request(program, arguments=(), allow_local=0):
    return broker_frame(1, bytes([program, allow_local]) + struct.pack(">H", len(arguments))
                        + b"".join(broker_text(a) for a in arguments))


def broker_server_seeds():
    # Every request kind; spawns, kills and waits reach real helpers, sources
    # reach the readable, protected and hidden folders and a way out.
    every = [spawn_request(1, ["--channel", "1"]), broker_frame(2, struct.pack(">I", 1)),
             broker_frame(3, struct.pack(">I", 1)), broker_frame(3, struct.pack(">I", 9)),
             broker_frame(4, broker_text("channel.t42")), broker_frame(5, broker_text("https://a.example/x?y=1")),
             broker_frame(6), broker_frame(7), broker_frame(8), broker_frame(9)]
    write("broker_server", "every_kind", b"".join(every))
    write("broker_server", "spawns", b"".join(spawn_request(p) for p in range(1, 7))
          + spawn_request(6, ["--proxy", "http://proxy:8080"]) + spawn_request(2, [], 1)
          + b"".join(broker_frame(3, struct.pack(">I", i)) for i in range(1, 8)))
    write("broker_server", "sources", b"".join(broker_frame(4, broker_text(p)) for p in
          ["channel.t42", "folder", "folder/page.tti", "protected/secret", ".hidden/secret", "protected",
           "../sources/protected/secret", "../../../etc/passwd", "folder/../.hidden", "missing"]))
    write("broker_server", "web", b"".join(broker_frame(5, broker_text(a)) for a in
          ["https://a.example/", "https://b.example/", "ftp://x", "http://c.example/$(touch x)",
           "https://d.example/", "https://e.example/\x00"]))
    write("broker_server", "broken", broker_frame(6) + broker_frame(2, b"\x00\x01"))
    write("broker_server", "too_long", broker_frame(6) + b"\x01\x7f\xff\xff\xff")
    write("broker_server", "no_such_kind", broker_frame(7) + broker_frame(42, b"x"))


def interface_incoming_seeds():
    # The interface target reads items of a selector byte (0 a message of
    # the core, 1 typed text, 2 pasted text, 3 a clock step) and what
    # follows: the wire target's messages to the interface, six a seed with
    # a clock step after each, then text typed and pasted.
    folder = os.path.join(CORPUS, "wire")
    names = sorted((n for n in os.listdir(folder) if n.startswith("to_interface_")),
                   key=lambda n: int(n.rsplit("_", 1)[1]))
    messages = [open(os.path.join(folder, n), "rb").read()[2:] for n in names]
    step = bytes([3 + 4 * 2])
    for group in range(0, len(messages), 6):
        items = b"".join(bytes([0]) + m + step for m in messages[group:group + 6])
        write("interface_incoming", "messages_%d" % (group // 6 + 1), items)
    typed = "Teletext \u00e9t\u00e9 100".encode("utf-8")
    pasted = ("https://tv.example/news#100 " * 40).encode("utf-8")[:1000]
    write("interface_incoming", "text", bytes([1, len(typed)]) + typed + step
          + bytes([2 | 0x04, len(pasted) // 16]) + pasted[:len(pasted) // 16 * 16] + step
          + bytes([1, 3]) + b"\xff\xc3(" + step)
    write("interface_incoming", "mixed", b"".join(bytes([0]) + m for m in messages)
          + bytes([1, len(typed)]) + typed + bytes([2, 5]) + b"a\nb\tc" + step)


def main():
    page = t42_page()
    t42_seeds(page)
    sliced_seeds(page)
    ts_seed(page)
    ts_cut("tsduck-test012-arte-fr.ts", "ts_arte_cut", [0, 160], 0x42C, 18)
    ts_cut("tsduck-test108-rai-it.ts", "ts_rai_cut", [0, 256, 257, 258], 0x240, 16)
    pes_cut()
    tti_seeds()
    kept_file_seeds()
    whole_path_seeds()
    cookie_and_web_seeds()
    core_events_seeds()
    bookmark_entries_seeds()
    netscape_seeds()
    sound_seeds()
    opus_differential_seeds()
    update_seeds()
    broker_server_seeds()
    interface_incoming_seeds()


if __name__ == "__main__":
    main()
