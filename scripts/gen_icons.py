#!/usr/bin/python3
# Writes host/screen/icon_data.inc: the 349 built-in icons as pixel strings
# and the 8 x 15 bitmap font of the text icons. Run by hand after changing
# this script (the output is checked in):
#
#   apt-get install python3-pil tango-icon-theme fonts-terminus
#   /usr/bin/python3 scripts/gen_icons.py > host/screen/icon_data.inc
#
# Pictures of common names come from the public-domain Tango icons (16 x 16),
# quantised to the letter colours (alpha below half is blank); the rest are
# drawn from shapes here or made as text over a base picture. The font is
# Terminus 8 x 14 (SIL Open Font License 1.1) with a blank row below.
# Every pixel string is RLE text of at most 248 characters, "[" included:
# colours are merged, the rarest into its nearest, until it fits.
import re
import sys
from PIL import Image, ImageDraw, ImageFont

TANGO = '/usr/share/icons/Tango/16x16/'
TERMINUS = '/usr/share/fonts/truetype/terminus/TerminusTTF-4.46.0.ttf'
LIMIT = 248

NAMES = """DUMP LIST VIEW REG CONFIG PERF DDRAW ACHART ATIMING KV7 EDIT PROGRAM COMPOUND
TERM TEXT ALIST VAR KEYS CHIP ADRAW OBJECTS SYMBOLS MAP BREAK FLAG HELPW AVIEW VARFRAME
MMU ACONFIG FPUREG MMUREG CACHE VARLOCAL VARREF LOAD SCRIPTUM TRIGGER FLASH COVERAGE
AREA VARWATCH ECONFIG TIME COLORS FIND PCONFIG PPERF CACHEREG EXIT IDUMP ILIST IVIEW
VARCONFIG VDRAW TRONCHIP ALISTCTS ATRIGGER JUMPTO VARTAB VARCHAIN MAPNEW BREAKNEW
VIEWCHAIN VIEWTAB PROFILE APROFILE WCONFIG IMAGE FLASHNEW COVERAGENEW SAVE NAME NAMENEW
PRINTER VPUREG FDX AMEASURE POD GROUP NEWGROUP CTSCACHE CTSCONFIG BOOKMARK NEWBOOKMARK
VARTREE VARPATTERN VARDUMP JAVA APROCHART ALISTNEST ACHARTNEST FLASHFILE BMC OCONFIG
TRACEFLOW WINPAGE TRACECHART AJUMPTO APROSTAT AFIND BSDL SCREENSHOT OINFO CLOCK PMACRO
PBREAKLIST PLIST PBREAKSET MANUAL FOLDER PFIND SYSLOG FLASHSTATE WELCOME ALISTVAR APUDUMP
APULIST APUCHIP APUREG APUBREAK USBSELECT USBCONFIGURE STOP STOPDIS STEP STEPBACK
STEPOVER STEPDIVERGE GONEXT GOTILL GORETURN GOUP GO BRK STEPC STEPBACKC STEPOVERC
STEPBACKOVERC STEPDIVERGEC GONEXTC GOTILLC GOBACKTILLC GORETURNC GOBACKENTRYC GOUPC GOC
GOBACKC BRKC STEPX STEPOVERX STEPDIVERGEX GONEXTX GOTILLX GORETURNX GOUPX MODE HELP HELPC
RIGHT LEFT UP DOWN RIGHT3D LEFT3D UP3D DOWN3D FULLUP3D FULLDOWN3D RIGHTS LEFTS UPS DOWNS
UPPAGE UPPAGE1 UPPAGE2 UPPAGEA1 UPPAGEA2 UPPAGEB1 UPPAGEB2 DOWNPAGE DOWNPAGE1 DOWNPAGE2
DOWNPAGEA1 DOWNPAGEA2 DOWNPAGEB1 DOWNPAGEB2 UPDOWNDRAG UPDOWNDRAGA1 UPDOWNDRAGB1
UPDOWNDRAG1 UPDOWNDRAG2 UPDOWNDRAG3 UPDOWNDRAG4 RIGHTPAGE RIGHTPAGE1 RIGHTPAGE2 LEFTPAGE
LEFTPAGE1 LEFTPAGE2 RIGHTLEFTDRAG RIGHTLEFTDRAG1 RIGHTLEFTDRAG2 RIGHTLEFTDRAG3
RIGHTLEFTDRAG4 FIRST LAST FULL RANGE COMBOBOX PLUS MORE LESS ZOOMIN ZOOMOUT ZOOMFULL
ZOOMINX ZOOMOUTX ZOOMFULLX ZOOMINXY ZOOMOUTXY ZOOMFULLXY BACKTREE DOWNTREE CORRELATE
SETREF SETZERO RISINGEDGE FALLINGEDGE BOTHEDGE STATICHIGH STATICLOW PULSELOW PULSEHIGH
PULSERECT REMOVE REMOVEALL INIT OFF ON SNAPSHOT HERE CTS CTSPROCESS CAMERA PASTE COPY CUT
UNDO REDO WINCASCADE WINTILEHOR WINTILEVERT WINARRANGE VARWATCHEX VARVIEWEX VARSETEX
VARMODIFYEX PSTEP PSTEPOVER PSTEPOUT PGO PSTOP PEND PENDDO PSKIP PGOTILL PHERE PRESET
PBREAKBLUE PBREAKRED PBREAKGRAY PBREAKCOMP LISTORDUMP BREAKNEWADV ADVDOWN ADVUP FDXMETER
INDEX TREE ABOOKMARK EMAIL INFO EQUITCLOSE ESAVE ESAVEAS ESAVECLOSE ESAVEDO ESAVECOMP
ELOAD ECOMP ECOMPSHOW ESAVECOMPSHOW SEARCHUP SEARCHDOWN FOLDERSEARCH FOLDERADD FOLDERREM
SCANSTART SCANSTOP SCANRESUME WPAGECREATE WPAGEDELETE TREESHOW TREEHIDE TREESHOWALL
TREEHIDEALL FLASHRESET TRASH BTNOK BTNAPPLY BTNCANCEL BTNHELP BTNSEARCH BTNON BTNOFF
BTNTRY BTNGO USBRED USBGREY USBERROR USBGREENLITE USBGREEN USBBTN USBFIND USBRESET
USBRESALL USBHELP COLORNONE COLORBLACK COLORMAROON COLORGREEN COLOROLIVE COLORNAVY
COLORPURPLE COLORTEAL COLORSILVER COLORGREY COLORRED COLORLIME COLORYELLOW COLORBLUE
COLORFUCHSIA COLORAQUA COLORWHITE KV7S REFRESH REPORT EMPTY""".split()

# The fixed letter colours (the scheme letters "@", "S", "s" take the
# button colours and are used only by the drawn pictures).
COLOURS = {
    'W': 0xFFFFFF, 'w': 0xC0C0C0, 'x': 0x808080, 'X': 0x000000, 'R': 0xFF0000, 'r': 0x800000,
    'G': 0x00FF00, 'g': 0x008000, 'B': 0x0000FF, 'b': 0x000080, 'Y': 0xFFFF00, 'y': 0x808000,
    'C': 0x00FFFF, 'c': 0x008080, 'M': 0xFF00FF, 'm': 0x800080, 'O': 0xF08200, 'o': 0xC08000,
    'I': 0xC0FF00, 'i': 0x80C000, 'P': 0xFFC0C0, 'p': 0xC08080, 'T': 0xC0FFC0, 't': 0x80C080,
    'D': 0xFFFF80, 'd': 0xC0C080, 'U': 0x80C0FF, 'u': 0x0080C0, 'Z': 0xC0C0FF, 'a': 0xC080FF,
    'A': 0xC0FFFF,
}
RGB = {k: ((v >> 16) & 255, (v >> 8) & 255, v & 255) for k, v in COLOURS.items()}
RGB['@'] = (0, 0, 0)
RGB['S'] = (255, 255, 255)
RGB['s'] = (128, 128, 128)

# Names drawn from a Tango picture.
TANGO_PICTURES = {
    'SAVE': 'actions/document-save', 'ESAVE': 'actions/document-save', 'ESAVEAS': 'actions/document-save-as',
    'LOAD': 'actions/document-open', 'ELOAD': 'actions/document-open', 'PRINTER': 'devices/printer',
    'FIND': 'actions/edit-find', 'AFIND': 'actions/edit-find', 'PFIND': 'actions/edit-find',
    'BTNSEARCH': 'actions/system-search', 'USBFIND': 'actions/system-search',
    'COPY': 'actions/edit-copy', 'CUT': 'actions/edit-cut', 'PASTE': 'actions/edit-paste',
    'UNDO': 'actions/edit-undo', 'REDO': 'actions/edit-redo', 'EXIT': 'actions/system-log-out',
    'EQUITCLOSE': 'actions/system-log-out', 'FOLDER': 'places/folder', 'FOLDERADD': 'actions/folder-new',
    'FOLDERSEARCH': 'places/folder-saved-search', 'TRASH': 'places/user-trash', 'REMOVEALL': 'places/user-trash',
    'HELP': 'apps/help-browser', 'HELPW': 'apps/help-browser', 'MANUAL': 'apps/help-browser',
    'BTNHELP': 'apps/help-browser', 'USBHELP': 'apps/help-browser', 'INFO': 'status/dialog-information',
    'OINFO': 'status/dialog-information', 'STOP': 'actions/process-stop', 'PSTOP': 'actions/process-stop',
    'SCANSTOP': 'actions/media-playback-stop', 'GO': 'actions/media-playback-start',
    'PGO': 'actions/media-playback-start', 'SCANSTART': 'actions/media-playback-start',
    'BTNGO': 'actions/media-playback-start', 'SCANRESUME': 'actions/media-seek-forward',
    'REFRESH': 'actions/view-refresh', 'FLASHRESET': 'actions/view-refresh', 'USBRESET': 'actions/view-refresh',
    'CLOCK': 'actions/appointment-new', 'TIME': 'actions/appointment-new', 'EMAIL': 'actions/mail-message-new',
    'BOOKMARK': 'actions/bookmark-new', 'NEWBOOKMARK': 'actions/bookmark-new', 'ABOOKMARK': 'actions/bookmark-new',
    'EDIT': 'apps/accessories-text-editor', 'TERM': 'apps/utilities-terminal', 'TEXT': 'mimetypes/text-x-generic',
    'AREA': 'mimetypes/text-x-generic', 'LIST': 'mimetypes/text-x-script', 'SCRIPTUM': 'mimetypes/text-x-script',
    'KEYS': 'apps/preferences-desktop-keyboard-shortcuts', 'CONFIG': 'categories/preferences-system',
    'IMAGE': 'mimetypes/image-x-generic', 'CAMERA': 'devices/camera-photo', 'SCREENSHOT': 'devices/camera-photo',
    'SNAPSHOT': 'devices/camera-photo', 'PLUS': 'actions/list-add', 'REMOVE': 'actions/list-remove',
    'FIRST': 'actions/go-first', 'LAST': 'actions/go-last', 'HERE': 'actions/go-jump', 'JUMPTO': 'actions/go-jump',
    'SEARCHUP': 'actions/go-up', 'SEARCHDOWN': 'actions/go-down', 'ADVUP': 'actions/go-top',
    'ADVDOWN': 'actions/go-bottom', 'WELCOME': 'actions/go-home', 'CHIP': 'devices/computer',
    'FLASH': 'devices/media-flash', 'FLASHFILE': 'devices/media-flash', 'FLASHNEW': 'devices/media-flash',
    'FLASHSTATE': 'devices/media-flash', 'SYSLOG': 'mimetypes/x-office-document', 'REPORT': 'mimetypes/x-office-document',
    'INDEX': 'mimetypes/x-office-address-book', 'ECOMP': 'actions/edit-find-replace', 'ECOMPSHOW': 'actions/edit-find-replace',
    'BTNCANCEL': 'actions/process-stop', 'STOPDIS': 'actions/process-stop', 'USBERROR': 'status/dialog-error',
    'WPAGECREATE': 'actions/tab-new', 'WINPAGE': 'actions/window-new', 'FULL': 'actions/view-fullscreen',
    'ZOOMFULL': 'actions/view-fullscreen', 'USBSELECT': 'devices/drive-removable-media',
    'USBCONFIGURE': 'devices/drive-removable-media', 'USBBTN': 'devices/drive-removable-media',
    'PROGRAM': 'mimetypes/application-x-executable', 'OBJECTS': 'mimetypes/package-x-generic',
    'GROUP': 'apps/system-users', 'NEWGROUP': 'apps/system-users', 'PRESET': 'actions/edit-clear',
    'INIT': 'actions/edit-clear', 'COLORS': 'apps/preferences-desktop-theme', 'JAVA': 'categories/applications-development',
    'VIEW': 'actions/document-print-preview', 'IVIEW': 'actions/document-print-preview',
}

# Text pictures: two characters and a colour over an optional Tango base.
TEXT_PICTURES = {
    'DUMP': ('D', 'b'), 'REG': ('Rg', 'r'), 'PERF': ('Pf', 'g'), 'DDRAW': ('Dw', 'b'), 'ACHART': ('Ch', 'b'),
    'ATIMING': ('Ti', 'b'), 'KV7': ('k7', 'r'), 'COMPOUND': ('Cp', 'm'), 'ALIST': ('Li', 'b'), 'VAR': ('V', 'm'),
    'ADRAW': ('Dw', 'g'), 'SYMBOLS': ('Sy', 'm'), 'MAP': ('Mp', 'c'), 'BREAK': ('Bk', 'r'), 'FLAG': ('F', 'r'),
    'AVIEW': ('Av', 'b'), 'VARFRAME': ('Vf', 'm'), 'MMU': ('Mu', 'c'), 'ACONFIG': ('Ac', 'b'), 'FPUREG': ('Fp', 'r'),
    'MMUREG': ('Mr', 'c'), 'CACHE': ('Ca', 'c'), 'VARLOCAL': ('Vl', 'm'), 'VARREF': ('Vr', 'm'),
    'TRIGGER': ('Tr', 'r'), 'COVERAGE': ('Cv', 'g'), 'VARWATCH': ('Vw', 'm'), 'ECONFIG': ('Ec', 'g'),
    'PCONFIG': ('Pc', 'g'), 'PPERF': ('Pp', 'g'), 'CACHEREG': ('Cr', 'c'), 'IDUMP': ('Id', 'b'), 'ILIST': ('Il', 'b'),
    'VARCONFIG': ('Vc', 'm'), 'VDRAW': ('Vd', 'm'), 'TRONCHIP': ('Tc', 'r'), 'ALISTCTS': ('Lc', 'b'),
    'ATRIGGER': ('At', 'r'), 'VARTAB': ('Vt', 'm'), 'VARCHAIN': ('Vh', 'm'), 'MAPNEW': ('M+', 'c'),
    'BREAKNEW': ('B+', 'r'), 'VIEWCHAIN': ('Vc', 'b'), 'VIEWTAB': ('Vt', 'b'), 'PROFILE': ('Pr', 'g'),
    'APROFILE': ('Ap', 'b'), 'WCONFIG': ('Wc', 'g'), 'COVERAGENEW': ('C+', 'g'), 'NAME': ('N', 'b'),
    'NAMENEW': ('N+', 'b'), 'VPUREG': ('Vp', 'r'), 'FDX': ('Fx', 'c'), 'AMEASURE': ('Am', 'b'), 'POD': ('Pd', 'r'),
    'CTSCACHE': ('Cs', 'c'), 'CTSCONFIG': ('Cs', 'g'), 'VARTREE': ('Vt', 'g'), 'VARPATTERN': ('Vp', 'm'),
    'VARDUMP': ('Vd', 'b'), 'APROCHART': ('Pc', 'b'), 'ALISTNEST': ('Ln', 'b'), 'ACHARTNEST': ('Cn', 'b'),
    'BMC': ('Bm', 'r'), 'OCONFIG': ('Oc', 'g'), 'TRACEFLOW': ('Tf', 'o'), 'TRACECHART': ('Tc', 'o'),
    'AJUMPTO': ('Aj', 'b'), 'APROSTAT': ('As', 'b'), 'BSDL': ('Bs', 'c'), 'PMACRO': ('Pm', 'g'),
    'PBREAKLIST': ('Pb', 'r'), 'PLIST': ('Pl', 'g'), 'ALISTVAR': ('Lv', 'b'), 'APUDUMP': ('Ad', 'o'),
    'APULIST': ('Al', 'o'), 'APUCHIP': ('Ac', 'o'), 'APUREG': ('Ar', 'o'), 'APUBREAK': ('Ab', 'r'), 'MODE': ('Mo', '@'),
    'HELPC': ('?', 'b'), 'RANGE': ('<>', '@'), 'MORE': ('>', '@'), 'LESS': ('<', '@'), 'BACKTREE': ('<T', 'g'),
    'DOWNTREE': ('T>', 'g'), 'CORRELATE': ('Co', 'b'), 'SETREF': ('R', 'r'), 'SETZERO': ('0', 'b'), 'OFF': ('0', 'r'),
    'ON': ('1', 'g'), 'CTS': ('Ct', 'c'), 'CTSPROCESS': ('Cp', 'c'), 'VARWATCHEX': ('Vw', 'r'),
    'VARVIEWEX': ('Vv', 'r'), 'VARSETEX': ('Vs', 'r'), 'VARMODIFYEX': ('Vm', 'r'), 'PEND': ('E', 'g'),
    'PENDDO': ('Ed', 'g'), 'PSKIP': ('Sk', 'g'), 'PGOTILL': ('Gt', 'g'), 'PHERE': ('H', 'g'), 'LISTORDUMP': ('LD', 'b'),
    'BREAKNEWADV': ('B*', 'r'), 'FDXMETER': ('Fm', 'c'), 'TREE': ('Tr', 'g'), 'ESAVECLOSE': ('Sc', 'b'),
    'ESAVEDO': ('Sd', 'b'), 'ESAVECOMP': ('S=', 'b'), 'ESAVECOMPSHOW': ('S?', 'b'), 'FOLDERREM': ('F-', 'o'),
    'WPAGEDELETE': ('W-', 'r'), 'TREESHOW': ('+', 'g'), 'TREEHIDE': ('-', 'g'), 'TREESHOWALL': ('++', 'g'),
    'TREEHIDEALL': ('--', 'g'), 'BTNOK': ('OK', 'g'), 'BTNAPPLY': ('Ap', 'g'), 'BTNON': ('On', 'g'),
    'BTNOFF': ('Of', 'r'), 'BTNTRY': ('Tr', 'b'), 'USBRESALL': ('R*', 'u'), 'KV7S': ('kS', 'r'),
    'STEP': ('s', 'g'), 'STEPBACK': ('sb', 'g'), 'STEPOVER': ('so', 'g'), 'STEPDIVERGE': ('sd', 'g'),
    'GONEXT': ('gn', 'g'), 'GOTILL': ('gt', 'g'), 'GORETURN': ('gr', 'g'), 'GOUP': ('gu', 'g'), 'BRK': ('Br', 'r'),
    'STEPC': ('s', 'b'), 'STEPBACKC': ('sb', 'b'), 'STEPOVERC': ('so', 'b'), 'STEPBACKOVERC': ('bo', 'b'),
    'STEPDIVERGEC': ('sd', 'b'), 'GONEXTC': ('gn', 'b'), 'GOTILLC': ('gt', 'b'), 'GOBACKTILLC': ('bt', 'b'),
    'GORETURNC': ('gr', 'b'), 'GOBACKENTRYC': ('be', 'b'), 'GOUPC': ('gu', 'b'), 'GOC': ('g', 'b'),
    'GOBACKC': ('gb', 'b'), 'BRKC': ('Br', 'b'), 'STEPX': ('s', 'm'), 'STEPOVERX': ('so', 'm'),
    'STEPDIVERGEX': ('sd', 'm'), 'GONEXTX': ('gn', 'm'), 'GOTILLX': ('gt', 'm'), 'GORETURNX': ('gr', 'm'),
    'GOUPX': ('gu', 'm'), 'PSTEP': ('s', 'g'), 'PSTEPOVER': ('so', 'g'), 'PSTEPOUT': ('su', 'g'),
    'COMBOBOX': ('v', '@'), 'USBGREENLITE': ('U', 'G'),
}

COLOR_SWATCHES = {
    'COLORBLACK': 'X', 'COLORMAROON': 'r', 'COLORGREEN': 'g', 'COLOROLIVE': 'y', 'COLORNAVY': 'b',
    'COLORPURPLE': 'm', 'COLORTEAL': 'c', 'COLORSILVER': 'w', 'COLORGREY': 'x', 'COLORRED': 'R', 'COLORLIME': 'G',
    'COLORYELLOW': 'Y', 'COLORBLUE': 'B', 'COLORFUCHSIA': 'M', 'COLORAQUA': 'C', 'COLORWHITE': 'W',
}


def blank():
    return [[' '] * 16 for _ in range(16)]


def load_font():
    font = ImageFont.truetype(TERMINUS, 14)
    glyphs = []
    for code in range(32, 128):
        im = Image.new('L', (8, 14), 0)
        d = ImageDraw.Draw(im)
        d.fontmode = '1'
        d.text((0, 0), chr(code), font=font, fill=255)
        rows = []
        for y in range(14):
            b = 0
            for x in range(8):
                if im.getpixel((x, y)) > 127:
                    b |= 0x80 >> x
            rows.append(b)
        glyphs.append(rows + [0, 0])   # 15 rows used, the 16th byte pads
    return glyphs


FONT = load_font()


def nearest(rgb, letters):
    best, dist = None, None
    for k in letters:
        c = RGB[k]
        d = (c[0] - rgb[0]) ** 2 * 3 + (c[1] - rgb[1]) ** 2 * 4 + (c[2] - rgb[2]) ** 2 * 2
        if dist is None or d < dist:
            best, dist = k, d
    return best


def tango(path):
    im = Image.open(TANGO + path + '.png').convert('RGBA')
    if im.size != (16, 16):
        im = im.resize((16, 16))
    g = blank()
    fixed = list(COLOURS)
    for y in range(16):
        for x in range(16):
            r, gr, b, a = im.getpixel((x, y))
            g[y][x] = ' ' if a < 128 else nearest((r, gr, b), fixed)
    return g


def text_on(g, text, colour):
    x0 = 4 if len(text) == 1 else 0
    for i, ch in enumerate(text[:2]):
        rows = FONT[ord(ch) - 32]
        for y in range(15):
            for x in range(8):
                if rows[y] & (0x80 >> x) and x0 + 8 * i + x < 16:
                    g[y][x0 + 8 * i + x] = colour
    return g


def frame(g, letter):
    for i in range(16):
        g[0][i] = g[15][i] = g[i][0] = g[i][15] = letter
    return g


def triangle(g, direction, colour, size=6, cx=8, cy=8):
    # A filled triangle pointing in direction (right, left, up, down).
    for k in range(size):
        half = k
        for t in range(-half, half + 1):
            if direction == 'right':
                x, y = cx - size // 2 + (size - 1 - k), cy + t
            elif direction == 'left':
                x, y = cx - size // 2 + k, cy + t
            elif direction == 'down':
                x, y = cx + t, cy - size // 2 + (size - 1 - k)
            else:
                x, y = cx + t, cy - size // 2 + k
            if 0 <= x < 16 and 0 <= y < 16:
                g[y][x] = colour
    return g


def bar(g, direction, colour, pos):
    for i in range(2, 14):
        if direction in ('up', 'down'):
            g[pos][i] = colour
        else:
            g[i][pos] = colour
    return g


def raised(g):
    for i in range(16):
        g[0][i] = g[i][0] = 'S'
        g[15][i] = g[i][15] = 's'
    return g


def shape(name):
    m = re.fullmatch(r'(FULL)?(RIGHT|LEFT|UP|DOWN)(3D|S)?', name)
    if m:
        d = m.group(2).lower()
        g = blank()
        if m.group(3) == '3D':
            raised(g)
        triangle(g, d, '@', 4 if m.group(3) == 'S' else 6)
        if m.group(1):
            bar(g, d, '@', {'up': 3, 'down': 12}[d])
        return g
    m = re.fullmatch(r'(UP|DOWN|RIGHT|LEFT)PAGE([AB]?)([12]?)', name)
    if m:
        d = m.group(1).lower()
        g = blank()
        colour = {'': '@', 'A': 'b', 'B': 'r'}[m.group(2)]
        vertical = d in ('up', 'down')
        if vertical:
            triangle(g, d, colour, 5, 8, 5)
            triangle(g, d, colour, 5, 8, 11)
        else:
            triangle(g, d, colour, 5, 5, 8)
            triangle(g, d, colour, 5, 11, 8)
        if m.group(3):
            raised(g) if m.group(3) == '1' else frame(g, 'x')
        return g
    m = re.fullmatch(r'(UPDOWN|RIGHTLEFT)DRAG([AB]?)([1-4]?)', name)
    if m:
        g = blank()
        colour = {'': '@', 'A': 'b', 'B': 'r'}[m.group(2)]
        if m.group(1) == 'UPDOWN':
            triangle(g, 'up', colour, 5, 8, 4)
            triangle(g, 'down', colour, 5, 8, 12)
        else:
            triangle(g, 'left', colour, 5, 4, 8)
            triangle(g, 'right', colour, 5, 12, 8)
        n = m.group(3)
        if n:
            for i in range(int(n)):
                for j in range(5, 11):
                    if m.group(1) == 'UPDOWN':
                        g[6 + i % 4][j] = 'x'
                    else:
                        g[j][6 + i % 4] = 'x'
        return g
    m = re.fullmatch(r'ZOOM(IN|OUT|FULL)(X|XY)?', name)
    if m:
        g = blank()
        for y in range(1, 10):
            for x in range(1, 10):
                r2 = (x - 5) ** 2 + (y - 5) ** 2
                if 12 <= r2 <= 20:
                    g[y][x] = '@'
                elif r2 < 12:
                    g[y][x] = 'U'
        for i in range(4):
            g[10 + i][10 + i] = g[11 + i][10 + i] = 'o'
        sign = {'IN': '+', 'OUT': '-', 'FULL': '='}[m.group(1)]
        if sign in '+-=':
            for x in range(3, 8):
                g[5][x] = 'X'
        if sign == '+':
            for y in range(3, 8):
                g[y][5] = 'X'
        if sign == '=':
            for x in range(3, 8):
                g[7][x] = 'X'
            g[5][3:8] = ['X'] * 5
            g[3][3:8] = ['X'] * 5
        if m.group(2):
            for x in range(9, 16):
                g[15][x] = 'r'
        if m.group(2) == 'XY':
            for y in range(9, 16):
                g[y][15] = 'r'
        return g
    m = re.fullmatch(r'(RISINGEDGE|FALLINGEDGE|BOTHEDGE|STATICHIGH|STATICLOW|PULSELOW|PULSEHIGH|PULSERECT)', name)
    if m:
        g = blank()
        hi, lo = 3, 12
        wave = {
            'RISINGEDGE': [lo] * 8 + [hi] * 8, 'FALLINGEDGE': [hi] * 8 + [lo] * 8,
            'BOTHEDGE': [lo] * 5 + [hi] * 6 + [lo] * 5, 'STATICHIGH': [hi] * 16, 'STATICLOW': [lo] * 16,
            'PULSELOW': [hi] * 5 + [lo] * 6 + [hi] * 5, 'PULSEHIGH': [lo] * 5 + [hi] * 6 + [lo] * 5,
            'PULSERECT': [lo, lo] + [hi] * 4 + [lo] * 4 + [hi] * 4 + [lo, lo],
        }[name]
        for x in range(16):
            g[wave[x]][x] = 'g'
            if x and wave[x] != wave[x - 1]:
                for y in range(min(wave[x], wave[x - 1]), max(wave[x], wave[x - 1]) + 1):
                    g[y][x] = 'g'
        return g
    if name.startswith('WIN') and name in ('WINCASCADE', 'WINTILEHOR', 'WINTILEVERT', 'WINARRANGE'):
        g = blank()
        boxes = {
            'WINCASCADE': [(0, 0, 9, 8), (3, 3, 12, 11), (6, 6, 15, 14)],
            'WINTILEHOR': [(0, 0, 15, 7), (0, 8, 15, 15)],
            'WINTILEVERT': [(0, 0, 7, 15), (8, 0, 15, 15)],
            'WINARRANGE': [(0, 10, 6, 15), (8, 10, 14, 15)],
        }[name]
        for x0, y0, x1, y1 in boxes:
            for y in range(y0, y1 + 1):
                for x in range(x0, x1 + 1):
                    edge = y in (y0, y1) or x in (x0, x1)
                    g[y][x] = 'b' if y == y0 or y == y0 + 1 else ('@' if edge else 'W')
        return g
    if name.startswith('PBREAK'):
        g = blank()
        colour = {'PBREAKBLUE': 'B', 'PBREAKRED': 'R', 'PBREAKGRAY': 'x', 'PBREAKCOMP': 'O', 'PBREAKSET': 'R'}.get(name)
        if colour:
            for y in range(3, 13):
                for x in range(3, 13):
                    r2 = (x - 7.5) ** 2 + (y - 7.5) ** 2
                    if r2 <= 22:
                        g[y][x] = 'X' if r2 > 15 else colour
            return g
    if name.startswith('USB') and name in ('USBRED', 'USBGREY', 'USBGREEN'):
        g = blank()
        colour = {'USBRED': 'R', 'USBGREY': 'x', 'USBGREEN': 'g'}[name]
        for y in range(4, 12):
            for x in range(4, 12):
                g[y][x] = colour
        return frame(g, '@')
    return None


def picture(name):
    if name == 'EMPTY':
        return blank()
    if name == 'COLORNONE':
        g = frame(blank(), 'X')
        for i in range(16):
            g[i][i] = 'R'
        return g
    if name in COLOR_SWATCHES:
        g = frame(blank(), 'X')
        for y in range(1, 15):
            for x in range(1, 15):
                g[y][x] = COLOR_SWATCHES[name]
        return g
    if name in TANGO_PICTURES:
        return tango(TANGO_PICTURES[name])
    s = shape(name)
    if s is not None:
        return s
    if name in TEXT_PICTURES:
        text, colour = TEXT_PICTURES[name]
        return text_on(blank(), text, colour)
    # Anything left: its first letter in the foreground colour, framed.
    return text_on(frame(blank(), 'x'), name[0], '@')


def rle(g):
    rows = []
    for row in g:
        s = ''.join(row).rstrip(' ')
        out, i = '', 0
        while i < len(s):
            j = i
            while j < len(s) and s[j] == s[i]:
                j += 1
            n = j - i
            out += (str(n) if n > 1 else '') + s[i]
            i = j
        rows.append(out)
    return '[' + ','.join(rows).rstrip(',')


def fit(g):
    text = rle(g)
    while len(text) > LIMIT:
        counts = {}
        for row in g:
            for c in row:
                if c != ' ':
                    counts[c] = counts.get(c, 0) + 1
        rarest = min(counts, key=lambda k: (counts[k], k))
        others = [k for k in counts if k != rarest]
        into = nearest(RGB[rarest], others) if others else ' '
        g = [[into if c == rarest else c for c in row] for row in g]
        text = rle(g)
    return text


def main():
    assert len(NAMES) == 349, len(NAMES)
    out = sys.stdout
    out.write('// Generated by scripts/gen_icons.py; do not edit.\n')
    out.write('//\n')
    out.write('// Licence note: the pictures of common names are quantised from the Tango\n')
    out.write('// icon theme (Debian package tango-icon-theme), released into the public\n')
    out.write('// domain by its authors; the other pictures are drawn by the script. The\n')
    out.write('// glyphs of KV7_ICON_FONT are the 8 x 14 Terminus font (TerminusTTF 4.46.0,\n')
    out.write('// Debian package fonts-terminus) with a blank row, used under the SIL Open\n')
    out.write('// Font License 1.1; the glyph data may be used, changed and passed on under\n')
    out.write('// that licence, and is not sold by itself.\n')
    out.write('// clang-format off\n')
    out.write('#define KV7_ICONS \\\n')
    for name in NAMES:
        s = fit(picture(name))
        assert 1 <= len(s) <= LIMIT
        esc = s.replace('\\', '\\\\').replace('"', '\\"')
        out.write('    KV7_ICON("%s", "%s") \\\n' % (name, esc))
    out.write('\n#define KV7_ICON_FONT \\\n')
    for code, rows in enumerate(FONT):
        out.write('    {%s}, \\\n' % ', '.join('0x%02X' % b for b in rows))
    out.write('\n// clang-format on\n')


main()
