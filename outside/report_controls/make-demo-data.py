#!/usr/bin/python3
"""Demo files of the report desk controls, written into a workstation data folder.

    make-demo-data.py DATA_FOLDER

Writes (folders made as needed, existing files replaced):
  format/value/default.dat   item definitions of the report record (kind ITEM)
  input/py.dat, input/wb98.dat   pinyin and wubi code dictionaries (kind CODE)
  input/lx.dat               word association (kind ASSO)
  content/CT/腹部/*.dat      templates (GBK text with @@a^b@@ choice objects)
  content/default/CT/*.dat   standard reports (kind STDR), one in the folder 腹部/
  format/CT/常规报告.rep     a one-page report format (kind FORM)
  format/part/               the folder of format parts (empty)
The encoding is described in outside/report_controls/README.md.
"""
import os
import struct
import sys


def text(s):
    b = s.encode("gbk")
    return struct.pack("<I", len(b)) + b


def tagged(kind, body):
    return struct.pack("<4s4sHHI", b"RCTF", kind, 1, 0, len(body)) + body


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


# name, kind (0 request, 1 section, 2 additional, 3 kept unlisted), report field
ITEMS = [
    ("$$LOCKED$$", 3, 0),
    ("姓名", 0, 45), ("性别", 0, 44), ("出生日期", 0, 39), ("病人ID", 0, 47),
    ("检查号", 0, 48), ("检查日期", 0, 22), ("病人来源", 0, 24), ("申请医生", 0, 26),
    ("申请科室", 0, 27), ("申请日期", 0, 28), ("体征", 0, 31), ("临床症状", 0, 32),
    ("检查项目", 0, 42), ("检查部位", 0, 43), ("CT号", 0, 46), ("检查UID", 0, 6),
    ("检查所见", 1, 13), ("诊断意见", 1, 12), ("建议", 1, 11),
    ("报告医生", 2, 8), ("报告日期", 2, 9), ("审核医生", 2, 15), ("检查技师", 2, 19),
    ("阴阳性", 2, 10), ("检查参数", 2, 14), ("备注", 2, 7),
]

# code, word: the order within a code is the order of the candidates
PINYIN = [
    ("gan", "肝"), ("gan", "干"), ("ganzang", "肝脏"), ("pi", "脾"), ("pizang", "脾脏"),
    ("shen", "肾"), ("shenzang", "肾脏"), ("dan", "胆"), ("dannang", "胆囊"),
    ("yi", "胰"), ("yixian", "胰腺"), ("fei", "肺"), ("xin", "心"), ("nao", "脑"),
    ("zheng", "正"), ("zhengchang", "正常"), ("wei", "未"), ("weijian", "未见"),
    ("yi", "异"), ("yichang", "异常"), ("mingxian", "明显"), ("daxiao", "大小"),
    ("xingtai", "形态"), ("midu", "密度"), ("junyun", "均匀"), ("jiejie", "结节"),
    ("zhanwei", "占位"), ("bingbian", "病变"), ("kuoda", "扩大"), ("zengda", "增大"),
    ("jianyi", "建议"), ("fucha", "复查"), ("zhiliao", "治疗"), ("yanzheng", "炎症"),
    ("jieshi", "结石"), ("nangzhong", "囊肿"), ("zhifanggan", "脂肪肝"),
]
WUBI = [
    ("ef", "肝"), ("efh", "肝"), ("eyf", "脏"), ("ertg", "脾"), ("jc", "肾"),
    ("gh", "正"), ("ghap", "正常"), ("fi", "未"), ("fimq", "未见"), ("na", "异"),
    ("naip", "异常"), ("jegh", "明显"), ("ddiq", "大小"), ("gaay", "形态"),
]
ASSOCIATION = [
    ("肝", "脏"), ("肝", "内"), ("肝脏", "大小"), ("肝脏", "形态"), ("未见", "异常"),
    ("未见", "明显"), ("明显", "异常"), ("大小", "正常"), ("形态", "正常"),
    ("密度", "均匀"), ("建议", "复查"), ("脾", "脏"), ("肾", "脏"),
]


def item_definitions():
    body = struct.pack("<I", len(ITEMS))
    for name, kind, field in ITEMS:
        body += text(name) + struct.pack("<Bh", kind, field)
    return tagged(b"ITEM", body)


def code_dictionary(entries):
    body = struct.pack("<I", len(entries))
    for code, word in entries:
        body += text(code) + text(word)
    return tagged(b"CODE", body)


def association(entries):
    body = struct.pack("<I", len(entries))
    for word, follower in entries:
        body += text(word) + text(follower)
    return tagged(b"ASSO", body)


def standard_report(entries):
    body = struct.pack("<I", len(entries))
    for name, kind, value in entries:
        body += text(name) + struct.pack("<B", kind) + text(value)
    return tagged(b"STDR", body)


class Format:
    """A report format: objects as (kind, rect, extra) trees; ids given in order."""

    def __init__(self):
        self.next_id = 1

    def obj(self, kind, rect, tail, border=0, colour=0, font=0, align=0):
        oid = self.next_id
        self.next_id += 1
        return (struct.pack("<iB4iIIiB", oid, kind, *rect, border, colour, font, align) + tail)

    def region(self, rect, children, split=(0, 0), border=0):
        tail = struct.pack("<HBI", split[0], split[1], len(children)) + b"".join(children)
        return self.obj(1, rect, tail, border=border)

    def variable(self, rect, name, font=0, align=0):
        return self.obj(2, rect, text(name), font=font, align=align)

    def text(self, rect, value, font=0, align=0):
        return self.obj(3, rect, text(value), font=font, align=align)


def report_format():
    f = Format()
    fonts = [("SimSun", 10), ("SimHei", 16), ("SimSun", 12)]
    root_id_placeholder = f.next_id
    f.next_id += 1
    left, top, width = 150, 150, 1800
    row = lambda y, h=80: (left, top + y, width, h)
    children = [
        f.text(row(0, 120), "CT检查报告单", font=1, align=1),
        f.text((left, top + 160, 200, 80), "姓名："),
        f.variable((left + 200, top + 160, 400, 80), "姓名", font=2),
        f.text((left + 650, top + 160, 200, 80), "性别："),
        f.variable((left + 850, top + 160, 200, 80), "性别", font=2),
        f.text((left + 1100, top + 160, 250, 80), "检查号："),
        f.variable((left + 1350, top + 160, 450, 80), "检查号"),
        f.text(row(300), "检查所见：", font=2),
        f.variable(row(400, 700), "检查所见"),
        f.text(row(1150), "诊断意见：", font=2),
        f.variable(row(1250, 500), "诊断意见"),
        f.text((left + 1000, top + 2500, 300, 80), "报告医生："),
        f.variable((left + 1300, top + 2500, 500, 80), "报告医生"),
        f.text((left + 1000, top + 2600, 300, 80), "报告日期："),
        f.variable((left + 1300, top + 2600, 500, 80), "报告日期"),
    ]
    root_tail = struct.pack("<HBI", 0, 0, len(children)) + b"".join(children)
    root = struct.pack("<iB4iIIiB", root_id_placeholder, 1, 150, 150, 1800, 2670, 0, 0, 0, 0) + root_tail
    body = struct.pack("<6i", 2100, 2970, 150, 150, 150, 150)
    body += struct.pack("<I", len(fonts)) + b"".join(text(face) + struct.pack("<i", size) for face, size in fonts)
    body += struct.pack("<i", f.next_id)
    body += struct.pack("<I", 1) + root
    return tagged(b"FORM", body)


TEMPLATES = {
    "腹部/肝脏平扫": "肝脏@@大小形态正常^体积增大^体积缩小@@，肝实质密度@@均匀^不均匀@@，"
                  "@@未见^可见@@明确局灶性病变。\r\n肝内外胆管@@未见扩张^扩张@@。",
    "腹部/胆囊": "胆囊@@不大^增大@@，壁@@不厚^增厚@@，腔内@@未见^可见@@异常密度影。",
    "头颅/平扫": "脑实质@@未见异常密度影^可见低密度影@@，脑室系统@@大小形态正常^扩大@@，中线结构居中。",
}


def main():
    if len(sys.argv) != 2 or sys.argv[1].startswith("-"):
        sys.stderr.write(__doc__)
        sys.exit(0 if len(sys.argv) == 2 and sys.argv[1] in ("-h", "--help") else 2)
    data = sys.argv[1]
    write(os.path.join(data, "format", "value", "default.dat"), item_definitions())
    write(os.path.join(data, "input", "py.dat"), code_dictionary(PINYIN))
    write(os.path.join(data, "input", "wb98.dat"), code_dictionary(WUBI))
    write(os.path.join(data, "input", "lx.dat"), association(ASSOCIATION))
    for name, code in TEMPLATES.items():
        write(os.path.join(data, "content", "CT", name + ".dat"), code.encode("gbk"))
    write(os.path.join(data, "content", "default", "CT", "肝脏正常.dat"),
          standard_report([("检查所见", 1, "肝脏大小形态正常，实质密度均匀，未见明确局灶性病变。"),
                           ("诊断意见", 1, "肝脏CT平扫未见异常。"),
                           ("建议", 1, "")]))
    write(os.path.join(data, "content", "default", "CT", "腹部", "胆囊正常.dat"),
          standard_report([("检查所见", 1, "胆囊不大，壁不厚，腔内未见异常密度影。"),
                           ("诊断意见", 1, "胆囊CT平扫未见异常。"),
                           ("建议", 1, "")]))
    write(os.path.join(data, "format", "CT", "常规报告.rep"), report_format())
    os.makedirs(os.path.join(data, "format", "part"), exist_ok=True)


if __name__ == "__main__":
    main()
