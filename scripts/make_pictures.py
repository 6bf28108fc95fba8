#!/usr/bin/env python3
"""Draws the launcher's window pictures (dark skin) with ImageMagick.

    python3 scripts/make_pictures.py [OUT_DIR]      (default: resources/pictures)

Every resource name of the form data gets one file named after it: PNG, or GIF
for the two animated pictures. Needs ImageMagick's `convert` and the WenQuanYi
Micro Hei font (fonts-wqy-microhei) for the Chinese captions. The output is
committed; run this again after changing a picture.
"""
import os
import subprocess
import sys
import tempfile

FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"

PAGE = "#0f0f12"      # page background
PANEL = "#16161b"     # panels
PANEL2 = "#1d1c22"
EDGE = "#2a2524"      # panel borders
GOLD = "#ffc13d"
GOLD_DARK = "#b07d12"
GOLD_DEEP = "#6b4a08"
LIGHT = "#fef3d8"
MUTED = "#8c8577"
GREY = "#4a4848"
GREY_TEXT = "#7a7670"
GREEN = "#49d17d"
RED = "#f0584a"
YELLOW = "#ffc13d"
BLUE = "#4ab3ff"

OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "resources", "pictures")


def run(args):
    subprocess.run(["convert"] + [str(a) for a in args], check=True)


def canvas(w, h, fill="none"):
    return ["-size", f"{w}x{h}", f"xc:{fill}"]


def text(x, y, s, size=12, fill=LIGHT, gravity="NorthWest", weight_stroke=None):
    args = ["-gravity", gravity, "-font", FONT, "-pointsize", size, "-fill", fill]
    if weight_stroke:
        args += ["-stroke", weight_stroke, "-strokewidth", "0.4"]
    else:
        args += ["-stroke", "none"]
    args += ["-annotate", f"+{x}+{y}", s, "-gravity", "NorthWest", "-stroke", "none"]
    return args


def draw(cmd, fill="none", stroke="none", width=1):
    return ["-fill", fill, "-stroke", stroke, "-strokewidth", width, "-draw", cmd]


def rounded_gradient(w, h, top, bottom, radius, border=None, border_width=1):
    """A rounded rectangle filled with a vertical gradient (as a parenthesised layer)."""
    layer = ["(", "-size", f"{w}x{h}", f"gradient:{top}-{bottom}",
             "(", "-size", f"{w}x{h}", "xc:none", "-fill", "white", "-draw",
             f"roundrectangle 0,0 {w - 1},{h - 1} {radius},{radius}", ")",
             "-compose", "DstIn", "-composite", "-compose", "Over", ")"]
    layer += ["-composite"]
    if border:
        o = border_width / 2
        layer += draw(f"roundrectangle {o},{o} {w - 1 - o},{h - 1 - o} {radius},{radius}",
                      stroke=border, width=border_width)
    return layer


def save(name, args, ext="png"):
    path = os.path.join(OUT, f"{name}.{ext}")
    run(args + ["-strip", f"PNG32:{path}" if ext == "png" else path])


# ---------------------------------------------------------------- icons

def icon_heart(cx, cy, s, colour, filled=True):
    # two circles and a triangle
    r = s * 0.28
    f = colour if filled else "none"
    st = "none" if filled else colour
    return (draw(f"circle {cx - r},{cy - r * 0.3} {cx - r + r},{cy - r * 0.3}", f, st, 2) +
            draw(f"circle {cx + r},{cy - r * 0.3} {cx + r + r},{cy - r * 0.3}", f, st, 2) +
            draw(f"polygon {cx - 2 * r},{cy - r * 0.05} {cx + 2 * r},{cy - r * 0.05} {cx},{cy + 2.1 * r}", f, st, 2))


def icon_clock(cx, cy, r, colour):
    return (draw(f"circle {cx},{cy} {cx + r},{cy}", "none", colour, 2.2) +
            draw(f"line {cx},{cy} {cx},{cy - r * 0.62}", "none", colour, 2.2) +
            draw(f"line {cx},{cy} {cx + r * 0.5},{cy + r * 0.2}", "none", colour, 2.2))


def icon_headset(cx, cy, r, colour):
    return (arc(cx, cy, r, 180, 360, colour, 2.4) +
            draw(f"roundrectangle {cx - r - 2},{cy - 1} {cx - r + 5},{cy + 9} 2,2", colour) +
            draw(f"roundrectangle {cx + r - 5},{cy - 1} {cx + r + 2},{cy + 9} 2,2", colour) )


def icon_wrench(cx, cy, r, colour):
    return (draw(f"line {cx - r * 0.7},{cy + r * 0.7} {cx + r * 0.25},{cy - r * 0.25}", "none", colour, 4) +
            draw(f"circle {cx + r * 0.42},{cy - r * 0.42} {cx + r * 0.42 + r * 0.45},{cy - r * 0.42}",
                 "none", colour, 3) +
            draw(f"polygon {cx + r * 0.42},{cy - r * 0.42} {cx + r * 1.1},{cy - r * 0.6} {cx + r * 0.6},{cy - r * 1.1}",
                 PAGE))


def icon_catalogue(cx, cy, r, colour):
    out = []
    for dy in (-r * 0.6, 0, r * 0.6):
        out += draw(f"roundrectangle {cx - r},{cy + dy - 2.5} {cx + r},{cy + dy + 2.5} 2,2", colour)
    out += draw(f"circle {cx - r - 5},{cy - r * 0.6} {cx - r - 2.5},{cy - r * 0.6}", colour)
    return out


def arc(cx, cy, r, start, end, colour, width):
    """An open arc from `start` to `end` degrees (clockwise from 3 o'clock), stroked."""
    import math
    # Round dots close together along the path: a stroke with round ends.
    out = ["-fill", colour, "-stroke", "none"]
    steps = max(8, int(abs(end - start) * r / 40))
    for i in range(steps + 1):
        a = math.radians(start + (end - start) * i / steps)
        x, y = cx + r * math.cos(a), cy + r * math.sin(a)
        out += ["-draw", f"circle {x:.2f},{y:.2f} {x + width / 2:.2f},{y:.2f}"]
    return out


def star_points(cx, cy, r_out, r_in):
    import math
    pts = []
    for i in range(10):
        a = -math.pi / 2 + i * math.pi / 5
        r = r_out if i % 2 == 0 else r_in
        pts.append(f"{cx + r * math.cos(a):.1f},{cy + r * math.sin(a):.1f}")
    return " ".join(pts)


# ---------------------------------------------------------------- main window

def main_bg():
    w, h = 1280, 728
    a = canvas(w, h, PAGE)
    # top bar with a warm glow under the logo
    a += ["(", "-size", f"{w}x86", "gradient:#221b10-#121114", ")", "-geometry", "+0+0", "-composite"]
    a += ["(", "-size", "520x86", "radial-gradient:#3a2a0c-#12111400", ")", "-geometry", "-60+0", "-composite"]
    a += draw(f"line 0,86 {w},86", "none", GOLD_DARK, 1)
    a += ["(", "-size", "700x1", "gradient:#ffc13d00-#ffc13d", ")", "-geometry", "+0+86", "-composite"]
    # tab separators
    for x in (470, 584, 698, 814, 924):
        a += draw(f"line {x},20 {x},60", "none", "#2e2a22", 1)
    # catalogue panel
    a += draw("roundrectangle 6,118 915,724 4,4", PANEL, EDGE, 1)
    # server panel and its heading strip
    a += draw("roundrectangle 916,88 1271,566 4,4", PANEL, EDGE, 1)
    a += text(962, 94, "服务器列表", 14, GOLD)
    a += draw("line 962,114 1262,114", "none", "#2e2a22", 1)
    # bottom right: game card
    a += draw("roundrectangle 916,566 1271,724 4,4", PANEL2, EDGE, 1)
    a += draw("line 926,589 1262,589", "none", "#2a2620", 1)
    a += text(926, 596, "显示", 12, MUTED)
    a += draw("line 926,617 1262,617", "none", "#2a2620", 1)
    # notice area hint line under the top bar
    a += draw("line 6,117 915,117", "none", "#201d18", 1)
    save("main_bg", a)


def logo(name, accent, sub, glow):
    w, h = 311, 86
    a = canvas(w, h)
    # emblem: a gold diamond with an inner diamond
    cx, cy = 44, 43
    a += draw(f"polygon {cx},{cy - 30} {cx + 26},{cy} {cx},{cy + 30} {cx - 26},{cy}", accent)
    a += draw(f"polygon {cx},{cy - 20} {cx + 16},{cy} {cx},{cy + 20} {cx - 16},{cy}", PAGE)
    a += draw(f"polygon {cx},{cy - 11} {cx + 8},{cy} {cx},{cy + 11} {cx - 8},{cy}", accent)
    if glow:
        a += ["(", "+clone", "-blur", "0x4", ")", "-compose", "Screen", "-composite", "-compose", "Over"]
    a += text(84, 14, "QUORVIX", 34, accent, weight_stroke=accent)
    a += text(86, 56, sub, 14, LIGHT)
    save(name, a)


def app_icon():
    """The program's icon (window list, task bar): the logo's emblem."""
    a = canvas(64, 64)
    a += draw("roundrectangle 0,0 63,63 12,12", "#17140e")
    a += draw("polygon 32,6 58,32 32,58 6,32", GOLD)
    a += draw("polygon 32,16 48,32 32,48 16,32", "#17140e")
    a += draw("polygon 32,24 40,32 32,40 24,32", GOLD)
    save("app_icon", a)
    # The Windows program's icon resource (Explorer, the desktop shortcut).
    png = os.path.join(OUT, "app_icon.png")
    run([png, "-define", "icon:auto-resize=64,48,32,16", os.path.join(OUT, "app_icon.ico")])


def tab(name, w, icon, label, state):
    h = 80
    a = canvas(w, h)
    colour = {"normal": "#bdb4a2", "hover": LIGHT, "selected": GOLD}[state]
    if state in ("hover", "selected"):
        a += ["(", "-size", f"{w}x{h}", "gradient:#ffc13d00-#ffc13d2e", ")", "-composite"]
    if state == "selected":
        a += draw(f"rectangle {w / 2 - 20},{h - 4} {w / 2 + 20},{h - 1}", GOLD)
    a += icon(w / 2, 32, 11, colour)
    a += text(0, 55, label, 13, colour, gravity="North")
    save(name, a)


def tab_catalogue_gif():
    """The catalogue tab while another tab is selected: its icon glows on and off."""
    w, h = 120, 80
    with tempfile.TemporaryDirectory() as tmp:
        frames = []
        for i, alpha in enumerate((0x00, 0x14, 0x28, 0x3c, 0x28, 0x14)):
            a = canvas(w, h)
            a += ["(", "-size", f"{w}x{h}", f"gradient:#ffc13d00-#ffc13d{alpha:02x}", ")", "-composite"]
            colour = LIGHT if alpha >= 0x28 else "#d8cdb6"
            a += icon_catalogue(w / 2 + 3, 32, 12, colour)
            a += text(0, 55, "版本大厅", 14, colour, gravity="North")
            f = os.path.join(tmp, f"f{i}.png")
            run(a + [f"PNG32:{f}"])
            frames.append(f)
        run(["-dispose", "Background", "-delay", "15", "-loop", "0"] + frames +
            [os.path.join(OUT, "tab_catalogue_normal.gif")])


def tab_catalogue_selected():
    w, h = 120, 80
    a = canvas(w, h)
    a += ["(", "-size", f"{w}x{h}", "gradient:#ffc13d00-#ffc13d38", ")", "-composite"]
    a += draw(f"rectangle {w / 2 - 30},{h - 4} {w / 2 + 30},{h - 1}", GOLD)
    a += icon_catalogue(w / 2 + 3, 32, 12, GOLD)
    a += text(0, 55, "版本大厅", 14, GOLD, gravity="North")
    save("tab_catalogue_selected", a)


def button_set(base, w, h, caption, size, disabled=False, primary=False, extra=None):
    """normal / hover / down (/ disabled) looks of a captioned button."""
    looks = {
        "": ("#3a2c10", "#231a09", GOLD_DARK, GOLD),
        "_hover": ("#574116", "#2f230b", GOLD, "#ffe08a"),
        "_down": ("#1e1607", "#33270d", GOLD_DARK, GOLD),
        "_disabled": ("#2a2a2d", "#1f1f22", "#3a3a3e", GREY_TEXT),
    }
    if primary:
        looks = {
            "": ("#ffd46b", "#e09a12", "#ffe7a8", "#2a1a00"),
            "_hover": ("#ffe08a", "#f0aa22", "#fff2c8", "#2a1a00"),
            "_down": ("#d08d10", "#f3b437", "#b07d12", "#2a1a00"),
            "_disabled": ("#4a4640", "#35322d", "#5a564f", "#8d877c"),
        }
    for suffix, (top, bottom, border, fg) in looks.items():
        if suffix == "_disabled" and not disabled:
            continue
        a = canvas(w, h)
        a += rounded_gradient(w, h, top, bottom, min(6, h / 4), border, 1.5)
        dy = 1 if suffix == "_down" else 0
        a += text(0, dy + (1 if primary else 0), caption, size, fg, gravity="Center",
                  weight_stroke=fg if primary else None)
        save(base + suffix, a)
    if extra:
        extra(looks["_disabled"])


def icon_button(base, w, h, painter, disabled=False):
    looks = {"": "#c9bea8", "_hover": GOLD, "_down": GOLD_DARK}
    if disabled:
        looks["_disabled"] = "#4a4744"
    for suffix, colour in looks.items():
        a = canvas(w, h)
        if suffix == "_hover":
            a += draw(f"roundrectangle 0,0 {w - 1},{h - 1} 4,4", "#ffc13d22")
        a += painter(w, h, colour)
        save(base + suffix, a)


def paint_search(w, h, c):
    return (draw(f"circle 13,13 13,{13 + 7}", "none", c, 2.4) +
            draw("line 18,18 24,24", "none", c, 3))


def paint_minimise(w, h, c):
    return draw("line 2,10 12,10", "none", c, 2)


def paint_close(w, h, c):
    return draw("line 2,2 12,12", "none", c, 2) + draw("line 12,2 2,12", "none", c, 2)


def paint_refresh(w, h, c):
    return (arc(11, 11, 7, 40, 330, c, 2.2) +
            draw("polygon 15,2 20,8 13,9", c))


def paint_home(w, h, c):
    return (draw("polygon 11,3 20,11 17,11 17,19 5,19 5,11 2,11", "none", c, 1.8) +
            draw("rectangle 9,13 13,19", c))


def refresh_busy_gif():
    with tempfile.TemporaryDirectory() as tmp:
        frames = []
        for i in range(8):
            a = canvas(22, 22)
            start = i * 45
            a += arc(11, 11, 7.5, start, start + 270, GOLD, 2.5)
            f = os.path.join(tmp, f"f{i}.png")
            run(a + [f"PNG32:{f}"])
            frames.append(f)
        run(["-dispose", "Background", "-delay", "8", "-loop", "0"] + frames +
            [os.path.join(OUT, "refresh_busy.gif")])


def search_frame():
    a = canvas(170, 30)
    a += draw("roundrectangle 0.5,0.5 168.5,28.5 14,14", "#1b1a1f", "#4a3d22", 1)
    save("search_frame", a)


def notice_strip():
    w, h = 584, 26
    a = canvas(w, h)
    a += ["(", "-size", f"{w}x{h}", "gradient:#1f1a10-#141317", ")", "-composite"]
    a += draw(f"line 0,{h - 1} {w},{h - 1}", "none", "#3a2f18", 1)
    # small speaker in the first 11 pixels
    a += draw("polygon 1,10 4,10 8,6 8,20 4,16 1,16", GOLD)
    save("notice_strip", a)


def cover(name, w, h, caption, alt=False):
    a = canvas(w, h, PANEL)
    a += ["(", "-size", f"{w}x{h}", f"radial-gradient:{'#1c2330' if alt else '#241d10'}-{PANEL}", ")",
          "-composite"]
    cx, cy = w / 2, h / 2 - 22
    a += draw(f"circle {cx},{cy} {cx + 18},{cy}", "none", "#2e2a22", 4)
    a += arc(cx, cy, 18, 200, 320, BLUE if alt else GOLD, 4)
    a += text(0, 26, caption, 15, LIGHT, gravity="Center")
    save(name, a)


def status(n, caption, colour):
    a = canvas(128, 16)
    a += draw("circle 6,8 10,8", colour)
    a += ["(", "+clone", "-blur", "0x1.5", ")", "-compose", "Screen", "-composite", "-compose", "Over"]
    a += text(15, 1, caption, 11, LIGHT)
    save(f"status_{n}", a)


def progress():
    a = canvas(324, 16)
    a += draw("roundrectangle 0.5,0.5 322.5,14.5 7,7", "#121116", "#3a3327", 1)
    save("progress_frame", a)
    a = ["-size", "322x14", "gradient:#ffd46b-#c98a10"]
    a += ["(", "-size", "322x14", "xc:none", "-fill", "white", "-draw", "roundrectangle 0,0 321,13 6,6", ")",
          "-compose", "DstIn", "-composite", "-compose", "Over"]
    save("progress_fill", a)
    a = canvas(396, 16)
    a += draw("roundrectangle 0.5,0.5 394.5,14.5 7,7", "#121116", "#3a3327", 1)
    save("update_bar_frame", a)
    a = ["-size", "392x12", "gradient:#ffd46b-#c98a10"]
    a += ["(", "-size", "392x12", "xc:none", "-fill", "white", "-draw", "roundrectangle 0,0 391,11 5,5", ")",
          "-compose", "DstIn", "-composite", "-compose", "Over"]
    save("update_bar_fill", a)


def check(name, w, h, caption, on, size=12):
    a = canvas(w, h)
    y0 = (h - 12) / 2
    a += draw(f"roundrectangle 1.5,{y0 + 0.5} 12.5,{y0 + 11.5} 2,2", "#1b1a1f" if not on else GOLD, GOLD_DARK, 1)
    if on:
        a += draw(f"polyline 4,{y0 + 6} 6.5,{y0 + 8.5} 10.5,{y0 + 3.5}", "none", "#1b1300", 2)
    a += text(17, (h - size - 4) / 2, caption, size, LIGHT)
    save(name, a)


def favourite(name, on):
    w, h = 72, 22
    a = canvas(w, h)
    a += draw(f"roundrectangle 0.5,0.5 {w - 1.5},{h - 1.5} 10,10", "#2a200c" if on else "#1b1a1f",
              GOLD_DARK, 1)
    pts = star_points(13, 11, 7, 3)
    a += draw(f"polygon {pts}", GOLD if on else "none", GOLD, 1.3)
    a += text(24, 2, "已收藏" if on else "收藏", 12, GOLD if on else LIGHT)
    save(name, a)


def dialog_bg(name, w, h, title, rows=(), edit_x=115, edit_w=240, edit_h=20, extra=None):
    a = canvas(w, h, PAGE)
    a += ["(", "-size", f"{w}x{h}", "gradient:#17161b-#0d0d10", ")", "-composite"]
    a += ["(", "-size", f"{w}x56", "gradient:#2a210f-#17161b", ")", "-geometry", "+0+0", "-composite"]
    a += draw(f"line 0,56 {w},56", "none", GOLD_DARK, 1)
    a += draw(f"rectangle 0.5,0.5 {w - 1.5},{h - 1.5}", "none", "#3a3020", 1)
    a += draw("polygon 24,20 31,28 24,36 17,28", GOLD)
    a += text(40, 17, title, 17, GOLD)
    for label, y in rows:
        a += draw(f"roundrectangle {edit_x - 6},{y - 4} {edit_x + edit_w + 6},{y + edit_h + 4} 4,4",
                  "#1e1d23", "#3a3327", 1)
        a += text(w - edit_x + 14, y + (edit_h - 14) / 2, label, 13, LIGHT, gravity="NorthEast")
    if extra:
        a += extra
    save(name, a)


def message_bg():
    w, h = 400, 262
    a = canvas(w, h, PAGE)
    a += ["(", "-size", f"{w}x{h}", "gradient:#1a1820-#0e0e11", ")", "-composite"]
    a += ["(", "-size", f"{w}x46", "gradient:#2e2410-#1a1820", ")", "-geometry", "+0+0", "-composite"]
    a += draw(f"line 0,46 {w},46", "none", GOLD_DARK, 1)
    a += draw(f"rectangle 0.5,0.5 {w - 1.5},{h - 1.5}", "none", "#4a3b1c", 1)
    a += draw("polygon 22,14 29,22 22,30 15,22", GOLD)
    a += text(38, 11, "提示", 16, GOLD)
    a += draw("roundrectangle 20,58 380,178 5,5", "#141318", "#2a2620", 1)
    save("message_bg", a)


def update_bg():
    w, h = 453, 293
    a = canvas(w, h, PAGE)
    a += ["(", "-size", f"{w}x{h}", "gradient:#1a1820-#0e0e11", ")", "-composite"]
    a += ["(", "-size", f"{w}x120", "radial-gradient:#3a2a0c-#1a182000", ")", "-geometry", "+0+0", "-composite"]
    a += draw(f"rectangle 0.5,0.5 {w - 1.5},{h - 1.5}", "none", "#4a3b1c", 1)
    a += text(0, 34, "游戏更新", 24, GOLD, gravity="North", weight_stroke=GOLD)
    a += text(0, 74, "正在为您准备最新的游戏内容，请稍候", 13, MUTED, gravity="North")
    a += draw(f"roundrectangle 14,124 {w - 15},{h - 14} 6,6", "#141318", "#2a2620", 1)
    save("update_bg", a)


def verify():
    a = canvas(330, 385, "#121116")
    a += draw("rectangle 0.5,0.5 328.5,383.5", "none", "#3a3020", 1)
    save("verify_bg", a)
    a = canvas(330, 54)
    a += ["(", "-size", "330x54", "gradient:#2a210f-#121116", ")", "-composite"]
    # The canvas starts 27 pixels down and covers the rest of the band.
    a += text(0, 4, "请按顺序点击图中的文字", 15, GOLD, gravity="North")
    save("verify_top", a)
    a = canvas(330, 54)
    a += ["(", "-size", "330x54", "gradient:#121116-#1d1a14", ")", "-composite"]
    a += draw("line 0,0.5 330,0.5", "none", "#2a2620", 1)
    save("verify_bottom", a)
    button_set("verify_ok", 48, 20, "确定", 12)
    button_set("verify_cancel", 48, 20, "取消", 12)


def close_cross(base, size, thickness):
    for suffix, colour, bg in (("", "#c9bea8", None), ("_hover", LIGHT, "#c0392b"), ("_down", "#ffffff", "#8e2a1f")):
        a = canvas(size, size)
        if bg:
            a += draw(f"roundrectangle 0,0 {size - 1},{size - 1} 4,4", bg)
        m = size * 0.3
        a += draw(f"line {m},{m} {size - m},{size - m}", "none", colour, thickness)
        a += draw(f"line {size - m},{m} {m},{size - m}", "none", colour, thickness)
        save(base + suffix, a)


def main():
    os.makedirs(OUT, exist_ok=True)
    main_bg()
    app_icon()
    logo("logo", GOLD, "游 戏 大 厅  ·  畅 玩 无 限", False)
    logo("logo_hover", "#ffd46b", "游 戏 大 厅  ·  畅 玩 无 限", True)
    logo("logo_alt", LIGHT, "合 作 专 区  ·  畅 玩 无 限", False)
    logo("logo_alt_hover", "#ffffff", "合 作 专 区  ·  畅 玩 无 限", True)
    tab_catalogue_selected()
    tab_catalogue_gif()
    for state in ("normal", "hover", "selected"):
        tab(f"tab_favourites_{state}", 66, lambda x, y, r, c: icon_heart(x, y + 2, r * 2, c), "游戏收藏", state)
        tab(f"tab_recent_{state}", 66, icon_clock, "最近在玩", state)
    for suffix, state in (("", "normal"), ("_hover", "hover"), ("_down", "selected")):
        tab(f"btn_service{suffix}", 66, icon_headset, "客户服务", state)
        tab(f"btn_repair{suffix}", 66, icon_wrench, "资源修复", state)
    # disabled repair: grey
    a = canvas(66, 80) + icon_wrench(33, 32, 11, "#4a4744") + text(0, 55, "资源修复", 13, "#55514c", gravity="North")
    save("btn_repair_disabled", a)
    search_frame()
    icon_button("btn_search", 30, 30, paint_search)
    icon_button("btn_minimise", 14, 14, paint_minimise)
    icon_button("btn_close", 14, 14, paint_close)
    notice_strip()
    icon_button("btn_refresh", 22, 22, paint_refresh)
    refresh_busy_gif()
    icon_button("btn_home", 22, 22, paint_home, disabled=True)
    cover("browser_loading", 902, 599, "加载中...")
    cover("tree_loading", 347, 446, "正在获取服务器列表...")
    cover("tree_loading_alt", 347, 446, "正在获取服务器列表...", alt=True)
    for n, (caption, colour) in enumerate((("服务器连接成功...", GREEN), ("服务器连接失败...", RED),
                                           ("服务器断开失败...", RED), ("正在连接服务器...", YELLOW),
                                           ("正在解压游戏补丁...", YELLOW), ("登录器已启动就绪...", GREEN),
                                           ("正在读取游戏列表...", YELLOW), ("请选择游戏分区...", BLUE)), 1):
        status(n, caption, colour)
    progress()
    check("window_mode_on", 74, 17, "窗口模式", True)
    check("window_mode_off", 74, 17, "窗口模式", False)
    favourite("favourite_on", True)
    favourite("favourite_off", False)
    button_set("btn_register", 115, 41, "注册帐号", 15, disabled=True)
    button_set("btn_change_password", 115, 41, "修改密码", 15, disabled=True)
    button_set("btn_recover_password", 115, 41, "密码找回", 15, disabled=True)
    button_set("btn_start", 342, 55, "开 始 游 戏", 24, disabled=True, primary=True)

    message_bg()
    button_set("msg_btn_ok", 117, 40, "确定", 15, primary=True)
    button_set("msg_btn_cancel", 117, 40, "取消", 15)
    close_cross("msg_btn_close", 20, 2)

    update_bg()

    realname_rows = list(zip(("账号", "密码", "确认密码", "生日", "问题一", "答案一", "问题二", "答案二",
                              "真实姓名", "身份证"), (86, 120, 153, 188, 220, 254, 288, 322, 392, 435)))
    realname_note = text(0, 358, "根据国家规定，游戏账号需进行实名认证", 12, MUTED, gravity="North")
    dialog_bg("reg_realname_bg", 420, 600, "注册账号", realname_rows, extra=realname_note)
    dialog_bg("reg_realname_bg_short", 420, 555, "注册账号", realname_rows, extra=realname_note)
    plain_rows = list(zip(("账号", "密码", "确认密码", "真实姓名", "生日", "问题1", "答案1", "问题2", "答案2"),
                          (87, 131, 175, 220, 264, 308, 353, 397, 440)))
    dialog_bg("reg_plain_bg", 420, 565, "注册账号", plain_rows)
    check("reg_agree_off", 100, 20, "阅读并同意", False)
    check("reg_agree_on", 100, 20, "阅读并同意", True)

    def countdowns(disabled_look):
        top, bottom, border, fg = disabled_look
        for n in (3, 2, 1):
            a = canvas(193, 51) + rounded_gradient(193, 51, top, bottom, 6, border, 1.5)
            a += text(0, 0, f"注册账号 {n}", 18, fg, gravity="Center")
            save(f"reg_submit_count{n}", a)

    button_set("reg_submit", 193, 51, "注册账号", 18, disabled=True, primary=True, extra=countdowns)
    close_cross("dlg_close", 28, 2.4)
    dialog_bg("editpwd_bg", 430, 363, "修改密码",
              list(zip(("账号", "旧密码", "新密码", "确认密码"), (91, 136, 180, 226))), edit_x=126, edit_h=24)
    button_set("editpwd_submit", 193, 51, "确定修改", 18, disabled=True, primary=True)
    dialog_bg("getpwd_bg", 431, 465, "找回密码",
              list(zip(("账号", "生日", "问题1", "答案1", "问题2", "答案2"), (92, 136, 181, 227, 275, 321))),
              edit_x=120, edit_w=245, edit_h=24)
    button_set("getpwd_submit", 193, 51, "找回密码", 18, disabled=True, primary=True)
    verify()


if __name__ == "__main__":
    main()
