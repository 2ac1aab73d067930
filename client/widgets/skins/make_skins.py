#!/usr/bin/env python3
"""Writes the SVG sources of the client's images into this folder.

Every image is a flat shape on the blue theme with a white glyph. The glyphs are drawn in a
24 x 24 box and scaled into the image; each button family has its own plate:
  panel   40 x 40  device control panel (rounded plate)
  strip   44 x 28  pane control strip (rounded plate; never the strip's transparent key colour)
  tbar    28 x 28  wall toolbar (glyph only; pressed: light plate)
  title   36 x 28  title bar buttons
  search  22 x 22  device tree search box buttons
  tree    20 x 20  device tree items (branch, device online, device offline, group)
Pressed images ("-02") draw a darker plate and move the glyph one pixel down and right.
Run it again after changing a glyph; the build renders the SVGs (skinrender) into DefSkins/.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
WHITE = "#ffffff"

# ---------------------------------------------------------------- glyphs (24 x 24 box, white)
S = 'fill="none" stroke="#ffffff" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"'


def W(width):
    """The line style with another stroke width."""
    return S.replace('stroke-width="2"', f'stroke-width="{width}"')


F = 'fill="#ffffff" stroke="none"'

GLYPHS = {
    "power": f'<path {S} d="M8 6.5A8 8 0 1 0 16 6.5"/><path {S} d="M12 3V12"/>',
    "unplug": f'<path {S} d="M9.5 3V8M14.5 3V8"/><path {S} d="M7 8H17V12A5 5 0 0 1 7 12Z"/>'
              f'<path {S} d="M12 17V21.5"/><path {W(2.5)} d="M3.5 3.5L20.5 20.5"/>',
    "camera": f'<rect {S} x="3" y="7" width="18" height="13" rx="2"/><path {S} d="M8 7L9.5 4H14.5L16 7"/>'
              f'<circle {S} cx="12" cy="13.5" r="3.5"/>',
    "cameras": f'<rect {S} x="5" y="9" width="16" height="11" rx="2"/><path {S} d="M9 9L10.5 6.5H15.5L17 9"/>'
               f'<circle {S} cx="13" cy="14.5" r="3"/><path {S} d="M2 6V17M2 6H6"/>',
    "record": f'<circle {S} cx="12" cy="12" r="9"/><circle fill="#ff4a4a" stroke="none" cx="12" cy="12" r="5"/>',
    "recordall": f'<circle {S} cx="12" cy="12" r="9.5"/><circle {S} cx="12" cy="12" r="6.5"/>'
                 f'<circle fill="#ff4a4a" stroke="none" cx="12" cy="12" r="4"/>',
    "mirror": f'<path {F} d="M10 5V19L3 19Z"/><path {S} d="M14 5V19H21Z"/>'
              f'<path {S} stroke-dasharray="2 2" d="M12 2V22"/>',
    "flip": f'<path {F} d="M5 10H19L19 3Z"/><path {S} d="M5 14H19V21Z"/>'
            f'<path {S} stroke-dasharray="2 2" d="M2 12H22"/>',
    "speaker": f'<path {F} d="M3 9H7L12 4V20L7 15H3Z"/><path {S} d="M15.5 8.5A5 5 0 0 1 15.5 15.5"/>'
               f'<path {S} d="M18.5 5.5A9 9 0 0 1 18.5 18.5"/>',
    "up": f'<path {F} d="M12 4L21 17H3Z"/>',
    "down": f'<path {F} d="M12 20L3 7H21Z"/>',
    "left": f'<path {F} d="M4 12L17 3V21Z"/>',
    "right": f'<path {F} d="M20 12L7 21V3Z"/>',
    "reset": f'<path {S} d="M5 12A7 7 0 1 0 8 6.3"/><path {F} d="M4 3L10 5L5 10Z"/>'
             f'<circle {F} cx="12" cy="12" r="2"/>',
    "stop": f'<rect {F} x="6" y="6" width="12" height="12" rx="1.5"/>',
    "hscan": f'<path {S} d="M3 12H21"/><path {F} d="M2 12L7 7.5V16.5Z"/><path {F} d="M22 12L17 7.5V16.5Z"/>',
    "vscan": f'<path {S} d="M12 3V21"/><path {F} d="M12 2L7.5 7H16.5Z"/><path {F} d="M12 22L7.5 17H16.5Z"/>',
    "zoomplus": f'<circle {S} cx="10" cy="10" r="6.5"/><path {W(3)} d="M15 15L21 21"/>'
                f'<path {S} d="M7 10H13M10 7V13"/>',
    "zoomminus": f'<circle {S} cx="10" cy="10" r="6.5"/><path {W(3)} d="M15 15L21 21"/>'
                 f'<path {S} d="M7 10H13"/>',
    "quality": f'<rect {F} x="3" y="14" width="4" height="6" rx="0.5"/><rect {F} x="10" y="9" width="4" height="11" rx="0.5"/>'
               f'<rect {F} x="17" y="4" width="4" height="16" rx="0.5"/>',
    "mic": f'<rect {F} x="9" y="2.5" width="6" height="11" rx="3"/><path {S} d="M5.5 11A6.5 6.5 0 0 0 18.5 11"/>'
           f'<path {S} d="M12 17.5V21.5M8.5 21.5H15.5"/>',
    "sdcard": f'<path {S} d="M7 3H17A2 2 0 0 1 19 5V19A2 2 0 0 1 17 21H7A2 2 0 0 1 5 19V8Z"/>'
              f'<path {S} d="M9 4V8M12 4V8M15 4V8"/><path {S} d="M9 15L11.5 17.5L15 13"/>',
    "shield": f'<path {S} d="M12 2.5L20 5.5V11C20 16 16.5 19.5 12 21.5C7.5 19.5 4 16 4 11V5.5Z"/>'
              f'<path {S} d="M8.5 11.5L11 14L15.5 9"/>',
    "bell": f'<path {S} d="M6 17V11A6 6 0 0 1 18 11V17L20 19H4Z"/><path {S} d="M10 21.5H14"/>'
            f'<path {S} d="M12 3V5"/>',
    "auto": f'<path {S} d="M19 12A7 7 0 1 1 16.9 7"/><path {F} d="M20 3V9.5H13.5Z"/><path {F} d="M10 8.5V15.5L15.5 12Z"/>',
    "grid": f'<rect {S} x="3" y="3" width="7.5" height="7.5" rx="1"/><rect {S} x="13.5" y="3" width="7.5" height="7.5" rx="1"/>'
            f'<rect {S} x="3" y="13.5" width="7.5" height="7.5" rx="1"/><rect {S} x="13.5" y="13.5" width="7.5" height="7.5" rx="1"/>',
    "first": f'<path {W(2.5)} d="M5 4V20"/><path {F} d="M7 12L19 4V20Z"/>',
    "prev": f'<path {F} d="M3 12L12 5V19Z"/><path {F} d="M11 12L20 5V19Z"/>',
    "next": f'<path {F} d="M21 12L12 19V5Z"/><path {F} d="M13 12L4 19V5Z"/>',
    "last": f'<path {W(2.5)} d="M19 4V20"/><path {F} d="M17 12L5 20V4Z"/>',
    "fullscreen": f'<path {S} d="M3 9V3H9M15 3H21V9M21 15V21H15M9 21H3V15"/><rect {S} x="8" y="8" width="8" height="8"/>',
    "link": f'<path {S} d="M10 14A4 4 0 0 0 15.6 14L19 10.6A4 4 0 0 0 13.4 5L11.7 6.7"/>'
            f'<path {S} d="M14 10A4 4 0 0 0 8.4 10L5 13.4A4 4 0 0 0 10.6 19L12.3 17.3"/>',
    "unlink": f'<path {S} d="M13.4 9L15.1 7.3A2.8 2.8 0 0 1 19 11.2L17.3 12.9"/>'
              f'<path {S} d="M10.6 15L8.9 16.7A2.8 2.8 0 0 1 5 12.8L6.7 11.1"/>'
              f'<path {S} d="M3 3L7 7M21 21L17 17M9 2V5M2 9H5M15 22V19M22 15H19"/>',
    "loop": f'<path {S} d="M4 11A8 8 0 0 1 18.5 6.5"/><path {F} d="M21 3V10H14Z"/>'
            f'<path {S} d="M20 13A8 8 0 0 1 5.5 17.5"/><path {F} d="M3 21V14H10Z"/>',
    "replay": f'<rect {S} x="2.5" y="4" width="19" height="16" rx="2"/><path {S} d="M2.5 8H21.5M2.5 16H21.5"/>'
              f'<path {F} d="M10 9.5V14.5L14.5 12Z"/>',
    "map": f'<path {S} d="M12 21C12 21 5 14 5 9.5A7 7 0 0 1 19 9.5C19 14 12 21 12 21Z"/><circle {S} cx="12" cy="9.5" r="2.5"/>',
    "devscan": f'<rect {S} x="2.5" y="4" width="12" height="9" rx="1.5"/><path {S} d="M8.5 13V17M5 17H12"/>'
               f'<circle {S} cx="16.5" cy="14.5" r="4"/><path {W(2.5)} d="M19.5 17.5L22 20"/>',
    "user": f'<circle {S} cx="12" cy="8" r="4.5"/><path {S} d="M3.5 21A8.5 8.5 0 0 1 20.5 21"/>',
    "gear": f'<circle fill="none" stroke="#ffffff" stroke-width="4" stroke-dasharray="3.1 2.4" cx="12" cy="12" r="8"/>'
            f'<circle {S} cx="12" cy="12" r="6"/><circle {S} cx="12" cy="12" r="2.5"/>',
    "minimize": f'<path {W(2.5)} d="M6 17H18"/>',
    "close": f'<path {W(2.5)} d="M6 6L18 18M18 6L6 18"/>',
    "search": f'<circle {S} cx="10.5" cy="10.5" r="6.5"/><path {W(2.5)} d="M15.5 15.5L21 21"/>'
              f'<path {S} d="M8 9H13M8 12H11.5"/>',
}

# ---------------------------------------------------------------- plates

def svg(width, height, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
            f'viewBox="0 0 {width} {height}">\n{body}\n</svg>\n')


def placed(glyph, width, height, size, pressed):
    """The glyph scaled to `size` pixels, centred; one pixel down-right when pressed."""
    k = size / 24.0
    x = (width - size) / 2.0 + (1 if pressed else 0)
    y = (height - size) / 2.0 + (1 if pressed else 0)
    return f'<g transform="translate({x:.2f} {y:.2f}) scale({k:.4f})">{GLYPHS[glyph]}</g>'


def plate(width, height, radius, top, bottom, border):
    return (f'<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">'
            f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/></linearGradient></defs>'
            f'<rect x="0.5" y="0.5" width="{width - 1}" height="{height - 1}" rx="{radius}" '
            f'fill="url(#g)" stroke="{border}" stroke-width="1"/>')


def panel_button(glyph, pressed, opaque):
    w = h = 40
    body = ""
    if opaque:  # bitmaps have no transparency: fill with the panel's background first
        body += f'<rect x="0" y="0" width="{w}" height="{h}" fill="#196bbf"/>'
    if pressed:
        body += plate(w, h, 6, "#0b4a86", "#0f5a9f", "#08365f")
    else:
        body += plate(w, h, 6, "#3a8ad6", "#1f6fbd", "#6fb0ea")
    return svg(w, h, body + placed(glyph, w, h, 24, pressed))


def strip_button(glyph, pressed):
    w, h = 44, 28
    body = plate(w, h, 5, "#00405f", "#003a56", "#00587f") if pressed else \
        plate(w, h, 5, "#0a7fb8", "#006699", "#3aa0d0")
    return svg(w, h, body + placed(glyph, w, h, 18, pressed))


def tbar_button(glyph, pressed):
    w = h = 28
    body = '<rect x="0.5" y="0.5" width="27" height="27" rx="5" fill="#ffffff" fill-opacity="0.22" ' \
           'stroke="#ffffff" stroke-opacity="0.45"/>' if pressed else ""
    return svg(w, h, body + placed(glyph, w, h, 22, pressed))


def title_button(glyph, pressed, danger=False):
    w, h = 36, 28
    body = ""
    if pressed:
        body = f'<rect x="0" y="0" width="{w}" height="{h}" rx="4" fill="{"#d23a3a" if danger else "#ffffff"}" ' \
               f'fill-opacity="{"1" if danger else "0.25"}"/>'
    return svg(w, h, body + placed(glyph, w, h, 16, pressed))


def search_button(glyph, pressed):
    w = h = 22
    body = f'<rect x="0" y="0" width="{w}" height="{h}" rx="3" fill="{"#0b4a86" if pressed else "#2a7cc9"}"/>'
    return svg(w, h, body + placed(glyph, w, h, 14, pressed))


def tree_icon(kind):
    """Device tree item images, 20 x 20, drawn on the tree's white rows."""
    if kind == "branch":
        body = ('<rect x="2" y="3" width="16" height="11" rx="1.5" fill="#196bbf"/>'
                '<rect x="4" y="5" width="12" height="7" fill="#9cc8f0"/><rect x="7" y="15" width="6" height="2" fill="#196bbf"/>')
    elif kind == "group":
        body = ('<path fill="#e0a526" stroke="#a8740e" stroke-width="1" '
                'd="M2.5 5.5H8L9.5 7H17.5V16.5H2.5Z"/><path fill="#f4c44e" d="M3 8.5H17V16H3Z"/>')
    else:
        online = kind == "online"
        lens = "#2fbf4a" if online else "#8a8a8a"
        body = (f'<rect x="2" y="6" width="12" height="9" rx="2" fill="{"#196bbf" if online else "#6b6b6b"}"/>'
                f'<path fill="{"#196bbf" if online else "#6b6b6b"}" d="M14 9L18.5 6.5V14.5L14 12Z"/>'
                f'<circle cx="8" cy="10.5" r="2.5" fill="{lens}"/>')
        if not online:
            body += '<path stroke="#d23a3a" stroke-width="2" stroke-linecap="round" d="M3 17L17 3"/>'
    return svg(20, 20, body)


def cancel_button(pressed):
    w, h = 42, 20
    body = f'<rect x="0" y="0" width="{w}" height="{h}" rx="3" fill="{"#d23a3a" if pressed else "#00587f"}"/>'
    return svg(w, h, body + placed("close", w, h, 12, pressed))


# ---------------------------------------------------------------- the images

# Control panel: (image stem, glyph). The glyph follows what the button does, whatever its name
# says: the "+" button (code 5) wears CPan-BtnZoomOut, the vertical scan (code 8) CPan-BtnVScan.
PANEL = [
    ("CPan-BtnDisCnnt", "unplug"), ("CPan-BtnCapture", "camera"), ("CPan-BtnVedioRec", "record"),
    ("CPan-BtnMirror", "mirror"), ("CPan-BtnFlip", "flip"), ("CPan-BtnAudio", "speaker"),
    ("CPan-BtnStop", "stop"), ("CPan-BtnVScan", "vscan"), ("CPan-BtnHScan", "hscan"),
    ("CPan-BtnZoomOut", "zoomplus"), ("CPan-BtnZoomIn", "zoomminus"), ("CPan-BtnHD", "quality"),
    ("CPan-BtnTalk", "mic"), ("CPan-BtnBrowseSD", "sdcard"), ("CPan-BtnSecurety", "shield"),
    ("CPan-BtnAlarmLog", "bell"),
]
PANEL_BMP = [("CPan-BtnUp", "up"), ("CPan-BtnDown", "down"), ("CPan-BtnLeft", "left"),
             ("CPan-BtnRight", "right"), ("CPan-BtnReset", "reset")]

# Pane control strip. "HScan" sits on the vertical scan button (code 8), "VScan" on the
# horizontal one (code 7); "ZoomIn" is "+" (code 5) and "ZoomOut" "-" (code 6).
STRIP = [
    ("Disconnect", "unplug"), ("DevCapture", "camera"), ("DevRecord", "record"), ("ImgMirror", "mirror"),
    ("ImgFlip", "flip"), ("DevMute", "speaker"), ("TurnUp", "up"), ("TurnDown", "down"),
    ("TurnLeft", "left"), ("TurnRight", "right"), ("DevReset", "reset"), ("DevStop", "stop"),
    ("HScan", "vscan"), ("VScan", "hscan"), ("DevAuto", "auto"), ("ZoomIn", "zoomplus"),
    ("ZoomOut", "zoomminus"), ("Quality", "quality"),
]

TOOLBAR = [
    ("TBAR-BtnMulPics", "grid"), ("TBAR-BtnFPage", "first"), ("TBAR-BtnPPage", "prev"),
    ("TBAR-BtnNPage", "next"), ("TBAR-BtnLPage", "last"), ("TBAR-BtnFullScreen", "fullscreen"),
    ("TBAR-BtnCnntAll", "link"), ("TBAR-BtnDisCnntAll", "unlink"), ("TBAR-BtnRecAll", "recordall"),
    ("TBAR-BtnCapAll", "cameras"), ("TBAR-BtnLoopPlay", "loop"), ("TBAR-BtnRePlay", "replay"),
    ("TBAR-BtnEMap", "map"), ("TBAR-BtnDevScan", "devscan"), ("TBAR-BtnLogin", "user"),
    ("TBAR-BtnSetting", "gear"), ("TBAR-BtnExit", "power"),
]


def title_bar():
    """Title-Header (318 wide), Title-Mid (stretched) and TitleBack (18 wide), all 36 high."""
    shade = ('<defs><linearGradient id="t" x1="0" y1="0" x2="0" y2="1">'
             '<stop offset="0" stop-color="#2b82d6"/><stop offset="1" stop-color="#196bbf"/></linearGradient></defs>')
    header = svg(318, 36, shade + '<rect width="318" height="36" fill="url(#t)"/>'
                 '<rect y="35" width="318" height="1" fill="#0f4f8f"/>')
    middle = svg(8, 36, shade + '<rect width="8" height="36" fill="url(#t)"/>'
                 '<rect y="35" width="8" height="1" fill="#0f4f8f"/>')
    back = svg(18, 36, shade + '<rect width="18" height="36" fill="url(#t)"/>'
               '<rect y="35" width="18" height="1" fill="#0f4f8f"/>')
    return {"Title-Header.png": header, "Title-Mid.png": middle, "TitleBack.png": back}


def overlays():
    """Pane overlays (bitmaps, drawn over the video): dark plates with white marks."""
    def icon(body):
        return svg(30, 23, '<rect width="30" height="23" rx="0" fill="#1c2a38"/>' + body)
    rec_on = icon('<circle cx="8" cy="11.5" r="5" fill="#ff3030"/><path fill="#ffffff" d="M15 7H26V9H15ZM15 11H24V13H15ZM15 15H26V17H15Z"/>')
    rec_off = icon('<circle cx="8" cy="11.5" r="5" fill="#7a1d1d"/><path fill="#9aa6b2" d="M15 7H26V9H15ZM15 11H24V13H15ZM15 15H26V17H15Z"/>')
    volume = icon(f'<g transform="translate(6 2.5) scale(0.75)">{GLYPHS["speaker"]}</g>')
    intercom = icon(f'<g transform="translate(6 2.5) scale(0.75)">{GLYPHS["mic"]}</g>')
    close = svg(17, 15, '<rect width="17" height="15" fill="#c83232"/>'
                '<path fill="none" stroke="#ffffff" stroke-width="2" stroke-linecap="round" d="M5 4L12 11M12 4L5 11"/>')
    frame = svg(320, 240, '<defs><radialGradient id="f" cx="0.5" cy="0.5" r="0.7">'
                '<stop offset="0" stop-color="#35495e"/><stop offset="1" stop-color="#1b2633"/></radialGradient></defs>'
                '<rect width="320" height="240" fill="url(#f)"/>'
                '<g opacity="0.3" transform="translate(130 90) scale(2.5)">' + GLYPHS["camera"] + '</g>')
    return {"RecFlag1.bmp": rec_on, "RecFlag2.bmp": rec_off, "Volume.bmp": volume,
            "Intercom.bmp": intercom, "VClose.bmp": close, "FrameBK.bmp": frame}


def images():
    out = {}
    for stem, glyph in PANEL:
        for n, pressed in (("01", False), ("02", True)):
            out[f"{stem}-{n}.png"] = panel_button(glyph, pressed, False)
    for stem, glyph in PANEL_BMP:
        for n, pressed in (("01", False), ("02", True)):
            out[f"{stem}-{n}.bmp"] = panel_button(glyph, pressed, True)
    for stem, glyph in STRIP:
        for n, pressed in (("01", False), ("02", True)):
            out[f"{stem}-{n}.png"] = strip_button(glyph, pressed)
    for stem, glyph in TOOLBAR:
        for n, pressed in (("01", False), ("02", True)):
            out[f"{stem}-{n}.png"] = tbar_button(glyph, pressed)
    for stem, glyph, danger in (("Minimize", "minimize", False), ("ExitTamsin", "close", True),
                                ("Login-Ctrl", "user", False)):
        for n, pressed in (("01", False), ("02", True)):
            out[f"{stem}-{n}.png"] = title_button(glyph, pressed, danger)
    for stem, glyph in (("S-Clear", "close"), ("S-Complex", "search")):
        for n, pressed in (("01", False), ("02", True)):
            out[f"{stem}-{n}.png"] = search_button(glyph, pressed)
    for kind, stem in (("branch", "Branch"), ("online", "Online"), ("offline", "Offline"), ("group", "Group")):
        out[f"TreeIcon-{stem}.png"] = tree_icon(kind)
    out["FCancel01.png"] = cancel_button(False)
    out["FCancel02.png"] = cancel_button(True)
    out["Titile-Spr.png"] = svg(2, 48, '<rect width="1" height="48" fill="#004c73"/>'
                                       '<rect x="1" width="1" height="48" fill="#2a8cbf"/>')
    out.update(title_bar())
    out.update(overlays())
    return out


def main():
    for old in os.listdir(HERE):
        if old.endswith(".svg"):
            os.remove(os.path.join(HERE, old))
    for name, text in sorted(images().items()):
        with open(os.path.join(HERE, name + ".svg"), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
