#!/usr/bin/python3
"""Writes the files a user may pick that are no readable workbook, each named
after what it is: a workbook cut short, an empty file, an .xls with an
opening password (LibreOffice through its Python bridge), a CSV text, a Word
document and a web page under workbook names.
Run: /usr/bin/python3 tests/data/app/make_unreadable_fixtures.py"""
import csv
import os
import shutil
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def path(name):
    return os.path.join(HERE, name)


def truncated():
    """students.xlsx (openpyxl) cut after its first half, as an interrupted copy leaves it."""
    with open(path("students.xlsx"), "rb") as f:
        data = f.read()
    with open(path("unreadable_truncated.xlsx"), "wb") as f:
        f.write(data[: len(data) // 2])


def empty():
    open(path("unreadable_empty.xlsx"), "wb").close()


def csv_text():
    """A CSV file as a web system exports it, UTF-8 with a byte order mark."""
    with open(path("unreadable_list.csv"), "w", encoding="utf-8-sig", newline="") as f:
        w = csv.writer(f)
        w.writerow(["学号", "姓名", "班级"])
        w.writerow(["2021001", "张三", "一班"])


def csv_as_xls():
    """The same CSV text under an .xls name."""
    shutil.copyfile(path("unreadable_list.csv"), path("unreadable_csv_named.xls"))


def web_page_as_xls():
    """An HTML table saved with an .xls name, as many web systems "export to Excel"."""
    with open(path("unreadable_web_page.xls"), "w", encoding="utf-8") as f:
        f.write("<html><head><meta charset=\"utf-8\"></head><body><table>\n"
                "<tr><td>学号</td><td>姓名</td></tr>\n<tr><td>2021001</td><td>张三</td></tr>\n"
                "</table></body></html>\n")


def document_as_xlsx():
    """A Word document (python-docx, tests/data/tools/merge3.docx) renamed .xlsx."""
    shutil.copyfile(os.path.join(HERE, "..", "tools", "merge3.docx"), path("unreadable_document.xlsx"))


def encrypted():
    """students.xlsx saved by LibreOffice as .xls with the opening password
    "secret" (LibreOffice 7.4 writes an .xlsx with a password unencrypted)."""
    import uno
    from com.sun.star.beans import PropertyValue

    def prop(name, value):
        p = PropertyValue()
        p.Name, p.Value = name, value
        return p

    tmp = tempfile.mkdtemp()
    pipe = "tvfixtures%d" % os.getpid()
    office = subprocess.Popen(
        ["soffice", "--headless", "--invisible", "--norestore",
         "-env:UserInstallation=file://" + tmp + "/profile",
         "--accept=pipe,name=%s;urp;" % pipe],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        local = uno.getComponentContext()
        resolver = local.ServiceManager.createInstanceWithContext(
            "com.sun.star.bridge.UnoUrlResolver", local)
        ctx = None
        for _ in range(600):  # a busy machine takes minutes to start it
            try:
                ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                break
            except Exception:
                time.sleep(0.5)
        if ctx is None:
            raise RuntimeError("LibreOffice did not start")
        desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(path("students.xlsx")), "_blank", 0,
                                           (prop("Hidden", True),))
        doc.storeToURL(uno.systemPathToFileUrl(path("unreadable_encrypted.xls")),
                       (prop("FilterName", "MS Excel 97"), prop("Password", "secret")))
        doc.close(True)
        try:
            desktop.terminate()
        except Exception:
            pass
    finally:
        try:
            office.wait(timeout=60)
        except subprocess.TimeoutExpired:
            os.killpg(office.pid, 9)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    import sys
    for make in (truncated, empty, csv_text, csv_as_xls, web_page_as_xls, document_as_xlsx, encrypted):
        if len(sys.argv) < 2 or make.__name__ in sys.argv[1:]:
            make()
