#!/usr/bin/env python3
"""Writes the names that bench/name_code_pages judges: "language<TAB>name" lines.

Each language gets hand-written names of the kind people give their files and
folders, and names built from dictionary words (SKK for Japanese, the Wubi
table's common phrases for Chinese, OpenCC for their traditional forms, the
libhangul Hanja readings for Korean, hunspell for Russian, German, Spanish).
Seeded, so a run is repeatable.
"""
import random
import re
import sqlite3
import subprocess
import sys

random.seed(11)
EXTS = ['txt', 'docx', 'xlsx', 'pdf', 'jpg', 'png', 'pptx', 'zip', 'csv', 'mp3', 'doc', 'xls']

HAND = {
    'ja': '''資料/会議の議事録.txt 見積書_2023年度.xlsx ソフト/表計算.xlsx 写真/旅行/京都の紅葉.jpg 新しいフォルダー/
請求書（株式会社山田）.pdf 卒業論文_最終版.docx 社員名簿.xls プレゼン資料.pptx 音楽/お気に入り/さくら.mp3
契約書のひな形.doc 予算案_第2四半期.xlsx 説明書.txt ダウンロード/設定ファイル.ini 年賀状リスト.csv
打ち合わせメモ.txt 企画書_新商品.pptx 日報/2024年3月.xlsx 履歴書.docx 申込書.pdf 能力開発計画.docx
議事録/定例会議_第5回.docx お知らせ.txt 製品カタログ.pdf 売上報告.xlsx 作業手順書.doc 領収書/交通費.pdf''',
    'zh_Hans': '''资料/会议纪要.docx 工作报告_2023.docx 照片/家庭聚会.jpg 新建文件夹/ 财务报表/第一季度.xlsx
合同范本.doc 项目计划书.pptx 简历_张伟.pdf 学习资料/数学笔记.txt 音乐/流行歌曲.mp3 发票扫描件.pdf
员工名单.xls 产品说明书.pdf 年度总结.docx 设计图纸/平面图.dwg 通知.txt 培训课件.pptx 客户资料.xlsx
会议记录_三月.docx 报价单.xlsx 软件安装包/ 视频/毕业典礼.mp4 申请表.doc 考试成绩.xls 读书笔记.txt''',
    'zh_Hant': '''資料/會議紀錄.docx 工作報告_2023.docx 照片/家庭聚會.jpg 新增資料夾/ 財務報表/第一季.xlsx
合約範本.doc 專案計畫書.pptx 履歷_陳小明.pdf 學習資料/數學筆記.txt 音樂/流行歌曲.mp3 發票掃描.pdf
員工名單.xls 產品說明書.pdf 年度總結.docx 設計圖/平面圖.dwg 通知.txt 教育訓練.pptx 客戶資料.xlsx
報價單.xlsx 軟體安裝/ 影片/畢業典禮.mp4 申請表.doc 考試成績.xls 讀書心得.txt 功課表.xls''',
    'ko': '''자료/회의록.docx 보고서_2023.hwp 사진/가족여행.jpg 새 폴더/ 재무제표/1분기.xlsx 계약서 양식.doc
프로젝트 계획서.pptx 이력서_김민수.pdf 공부/수학 노트.txt 음악/좋아하는 노래.mp3 영수증.pdf 직원 명단.xls
제품 설명서.pdf 연말 정산.xlsx 설계 도면/평면도.dwg 공지사항.txt 교육 자료.pptx 고객 정보.xlsx
견적서.xlsx 프로그램/ 동영상/졸업식.mp4 신청서.hwp 성적표.xls 독서 감상문.txt 회사 소개서.pdf''',
    'ru': '''Документы/Отчет за год.docx Фотографии/Отпуск на море.jpg Новая папка/ Договор аренды.doc
Счет-фактура №15.pdf Презентация проекта.pptx Резюме Иванов.pdf Учеба/Конспект по физике.txt
Музыка/Любимые песни.mp3 Бухгалтерия/Баланс 2023.xlsx Инструкция.txt Список сотрудников.xls
Приказ о назначении.docx Смета ремонта.xlsx Письмо директору.doc Протокол собрания.docx
Заявление на отпуск.doc Чертежи/План этажа.dwg Расписание занятий.xls Книги/Война и мир.txt''',
    'de': '''Übersicht.xlsx Dokumente/Geschäftsbericht 2023.docx Fotos/Urlaub in Österreich.jpg Neuer Ordner/
Rechnung März.pdf Präsentation.pptx Lebenslauf Müller.pdf Größenübersicht.xls Prüfung/Lösungen.docx
Bestellung für Jürgen.doc Bücherliste.txt Steuererklärung/Belege.pdf Schlüssel.txt Gebühren.xlsx
Einkaufsliste für Weihnachten.txt Straßenkarte.pdf Kündigung.doc Grüße aus Köln.jpg Änderungen.txt''',
    'fr': '''Résumé.docx Documents/Réunion du comité.docx Photos/Vacances à Noël.jpg Nouveau dossier/
Facture de février.pdf Présentation.pptx Curriculum vitæ.pdf Données brutes.xlsx Économie/Cours n°3.txt
Musique/Chansons préférées.mp3 Règlement intérieur.doc Café et thé.txt Liste des élèves.xls
Reçu d'achat.pdf Procès-verbal.docx Théâtre/Pièce à lire.txt Épreuves écrites.pdf Santé/Ordonnance.pdf''',
    'es': '''Año 2023/Presupuesto.xlsx Documentos/Información general.docx Fotos/Vacaciones en España.jpg
Nueva carpeta/ Factura de diciembre.pdf Presentación.pptx Currículum García.pdf Contraseñas.txt
Música/Canciones favoritas.mp3 Reunión del lunes.docx Álbum familiar/ Lección número 5.doc
Señales.pdf Configuración.txt Niños/Cumpleaños.jpg Teléfonos.xls Cotización.xlsx Mañana.txt''',
    'pt': '''Relatório anual.docx Documentos/Declaração.pdf Fotos/Férias em Lisboa.jpg Orçamento 2023.xlsx
Apresentação.pptx Currículo João.pdf Lições/Exercícios.docx Informações.txt Convites de aniversário.doc
Música/Canções.mp3 Contas do mês.xls Pasta nova/ Promoção.pdf Situação atual.txt Ações.xlsx''',
    'nordic': '''Sjøkart.pdf Dokumenter/Årsrapport.docx Bilder/Sommerferie på Åland.jpg Ny mappe/
Møtereferat.docx Økonomi/Budsjett.xlsx Kjøpekontrakt.doc Særlige vilkår.pdf Fødselsdag.jpg
Läsårets schema.xls Förslag.docx Räkningar/Elräkning.pdf Köksritning.dwg Smørrebrød.txt Tåg till Göteborg.txt''',
}


def words_ja():
    out = []
    for line in open('/usr/share/skk/SKK-JISYO.L', encoding='euc_jp', errors='ignore'):
        if line.startswith(';') or ' /' not in line:
            continue
        reading, cands = line.split(' /', 1)
        if reading[-1:].isascii():  # okurigana entries
            continue
        for cand in cands.strip().strip('/').split('/'):
            cand = cand.split(';')[0]
            if 2 <= len(cand) <= 5 and all(0x3041 <= ord(c) <= 0x30FC or 0x4E00 <= ord(c) <= 0x9FFF for c in cand):
                out.append(cand)
        if 2 <= len(reading) <= 5 and all(0x3041 <= ord(c) <= 0x3096 for c in reading) and random.random() < 0.1:
            out.append(reading)
    return out


def phrases_zh():
    db = sqlite3.connect('/usr/share/ibus-table/tables/wubi-jidian86.db')
    rows = db.execute('select distinct phrase from phrases where length(phrase) between 2 and 4 '
                      'order by freq desc limit 20000').fetchall()
    return [r[0] for r in rows if all(0x4E00 <= ord(c) <= 0x9FFF for c in r[0])]


def traditional(words):
    done = subprocess.run(['opencc', '-c', 's2tw.json'], input='\n'.join(words), capture_output=True,
                          text=True, check=True).stdout.split('\n')
    return [w for w in done if w]


def words_ko():
    out = set()
    for line in open('/usr/share/libhangul/hanja/hanja.txt', encoding='utf-8'):
        if line.startswith('#'):
            continue
        word = line.split(':')[0]
        if 2 <= len(word) <= 5 and all(0xAC00 <= ord(c) <= 0xD7A3 for c in word):
            out.add(word)
    return sorted(out)


def words_hunspell(path, need_non_ascii):
    out = []
    with open(path, encoding='utf-8', errors='ignore') as f:
        next(f)
        for line in f:
            word = line.split('/')[0].strip()
            if 3 <= len(word) <= 14 and word.isalpha() and (not need_non_ascii or not word.isascii()):
                out.append(word)
    return out


def name_from(words, joiner, lang):
    n = random.choice([1, 1, 2, 2, 3])
    stem = joiner.join(random.choice(words) for _ in range(n))
    shape = random.random()
    if shape < 0.15:
        return stem + '/'
    if shape < 0.35:
        return random.choice(words) + '/' + stem + '.' + random.choice(EXTS)
    if shape < 0.45:
        return stem + '_' + str(random.randint(1, 2024)) + '.' + random.choice(EXTS)
    if shape < 0.5 and lang in ('ja', 'zh_Hans', 'zh_Hant'):
        return str(random.randint(2000, 2024)) + '年' + stem + '.' + random.choice(EXTS)
    return stem + '.' + random.choice(EXTS)


def main():
    sources = {
        'ja': (words_ja(), ''),
        'zh_Hans': (phrases_zh(), ''),
        'ko': (words_ko(), ' '),
        'ru': (words_hunspell('/usr/share/hunspell/ru_RU.dic', False), ' '),
        'de': (words_hunspell('/usr/share/hunspell/de_DE.dic', True), ' '),
        'es': (words_hunspell('/usr/share/hunspell/es_ES.dic', True), ' '),
    }
    sources['zh_Hant'] = (traditional(sources['zh_Hans'][0][:8000]), '')
    out = sys.stdout
    for lang, text in HAND.items():
        # Every hand-written name ends in an extension or "/"; some hold spaces.
        for name in re.findall(r'\S.*?(?:\.[A-Za-z0-9]{2,4}|/)(?=\s|$)', ' '.join(text.split())):
            out.write(f'{lang}\thand\t{name}\n')
    for lang, (words, joiner) in sources.items():
        for _ in range(3000):
            out.write(f'{lang}\tdict\t{name_from(words, joiner, lang)}\n')


main()
