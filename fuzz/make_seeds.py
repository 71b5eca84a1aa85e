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


if __name__ == "__main__":
    main()
