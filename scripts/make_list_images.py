#!/usr/bin/env python3
"""Draws the pictures the generated catalogue pages use (dark skin, like the
window pictures of make_pictures.py, whose helpers and palette it shares).

    python3 scripts/make_list_images.py [OUT_DIR]   (default: resources/catalogue)

Eleven files, named as the pages refer to them: ListBG.png, ItemBG.png,
ItemNewBG.gif, ItemSelectBG.png, btn_select.png, guanwang.png, xiangqing.png,
New.gif, New.png, hot.gif, jp.png. The output is committed; run this again
after changing a picture.
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_pictures as mp  # noqa: E402
from make_pictures import (EDGE, GOLD, GOLD_DARK, GOLD_DEEP, LIGHT, PAGE, PANEL, PANEL2, RED,  # noqa: E402
                           canvas, draw, rounded_gradient, run, save, text)

mp.OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "resources", "catalogue")

ROW_W, ROW_H = 880, 36


def animated(name, frames_args, delay):
    with tempfile.TemporaryDirectory() as tmp:
        frames = []
        for i, a in enumerate(frames_args):
            f = os.path.join(tmp, f"f{i}.png")
            run(a + [f"PNG32:{f}"])
            frames.append(f)
        run(["-dispose", "Background", "-delay", str(delay), "-loop", "0"] + frames +
            [os.path.join(mp.OUT, name)])


def list_bg():
    """Behind the whole list: a dark panel with a faint gold glow at the top."""
    w, h = ROW_W, 600
    a = ["-size", f"{w}x{h}", f"gradient:{PANEL}-{PAGE}"]
    a += ["(", "-size", f"{w}x120", "gradient:#ffc13d1c-#ffc13d00", ")", "-composite"]
    a += draw(f"rectangle 0.5,0.5 {w - 1.5},{h - 1.5}", "none", EDGE, 1)
    a += draw(f"line 40,0.5 {w - 40},0.5", "none", GOLD_DARK, 1)
    save("ListBG", a)


def row(top, bottom, line):
    a = ["-size", f"{ROW_W}x{ROW_H}", f"gradient:{top}-{bottom}"]
    a += draw(f"line 0,{ROW_H - 1} {ROW_W},{ROW_H - 1}", "none", line, 1)
    # column separators: name 168, description 390, time 136, select 134
    x = 0
    for wcol in (168, 390, 136):
        x += wcol
        a += draw(f"line {x},8 {x},{ROW_H - 9}", "none", "#2a252480", 1)
    return a


def item_bg():
    save("ItemBG", row(PANEL2, PANEL, EDGE))


def item_new_bg():
    """A highlighted row: a gold sheen runs across it."""
    frames = []
    steps = 8
    for i in range(steps):
        a = row("#2a2110", "#1a150b", GOLD_DEEP)
        x = -200 + i * (ROW_W + 400) // steps
        a += draw(f"polygon {x},0 {x + 120},0 {x + 80},{ROW_H} {x - 40},{ROW_H}", "#ffc13d18")
        a += draw(f"line 0,0.5 {ROW_W},0.5", "none", GOLD_DARK, 1)
        frames.append(a)
    animated("ItemNewBG.gif", frames, 12)


def item_select_bg():
    """Laid over the selected row: a gold frame and a soft inner glow."""
    a = canvas(ROW_W, ROW_H)
    a += ["(", "-size", f"{ROW_W}x{ROW_H}", "gradient:#ffc13d30-#ffc13d08", ")", "-composite"]
    a += draw(f"rectangle 0.5,0.5 {ROW_W - 1.5},{ROW_H - 1.5}", "none", GOLD, 1)
    a += draw(f"polygon 0,{ROW_H / 2 - 6} 6,{ROW_H / 2} 0,{ROW_H / 2 + 6}", GOLD)
    save("ItemSelectBG", a)


def btn_select():
    w, h = 74, 26
    a = canvas(w, h)
    a += rounded_gradient(w, h, "#ffd46b", "#e09a12", 5, "#ffe7a8", 1)
    a += text(0, 0, "进入游戏", 12, "#2a1a00", gravity="Center", weight_stroke="#2a1a00")
    save("btn_select", a)


def guanwang():
    """Home page link beside the name: a small globe."""
    s = 16
    a = canvas(s, s)
    a += draw("circle 8,8 8,1.5", "none", GOLD, 1.3)
    a += draw("ellipse 8,8 3,6.5 0,360", "none", GOLD, 1)
    a += draw("line 1.5,8 14.5,8", "none", GOLD, 1)
    a += draw("line 3,4.5 13,4.5", "none", GOLD, 0.8)
    a += draw("line 3,11.5 13,11.5", "none", GOLD, 0.8)
    save("guanwang", a)


def xiangqing():
    w, h = 48, 20
    a = canvas(w, h)
    a += rounded_gradient(w, h, "#3a2c10", "#231a09", 4, GOLD_DARK, 1)
    a += text(0, 0, "详情", 11, GOLD, gravity="Center")
    save("xiangqing", a)


def badge(w, h, top, bottom, caption, fg, size):
    a = canvas(w, h)
    a += rounded_gradient(w, h, top, bottom, 3, None)
    a += text(0, 0, caption, size, fg, gravity="Center", weight_stroke=fg)
    return a


def new_badges():
    save("New", badge(34, 16, "#4ad17d", "#1f8a4a", "NEW", "#ffffff", 10))
    frames = [badge(34, 16, "#4ad17d", "#1f8a4a", "NEW", "#ffffff", 10),
              badge(34, 16, "#7ff0a8", "#2fae62", "NEW", LIGHT, 10)]
    animated("New.gif", frames, 40)


def hot_badge():
    frames = [badge(30, 16, "#ff7a5c", RED, "HOT", "#ffffff", 10),
              badge(30, 16, "#ffb07a", "#f07a4a", "HOT", LIGHT, 10)]
    animated("hot.gif", frames, 40)


def jp_badge():
    save("jp", badge(38, 18, GOLD, GOLD_DARK, "精品", "#2a1a00", 11))


def main():
    os.makedirs(mp.OUT, exist_ok=True)
    list_bg()
    item_bg()
    item_new_bg()
    item_select_bg()
    btn_select()
    guanwang()
    xiangqing()
    new_badges()
    hot_badge()
    jp_badge()


if __name__ == "__main__":
    main()
