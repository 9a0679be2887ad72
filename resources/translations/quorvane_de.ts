<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de">
<context>
    <name>Appearance</name>
    <message>
        <source>The skin file &quot;%1&quot; cannot be read: %2</source>
        <translation>Die Skin-Datei „%1“ kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>The skin file &quot;%1&quot; is not a style sheet that can be applied</source>
        <translation>Die Skin-Datei „%1“ ist kein Stylesheet, das angewendet werden kann</translation>
    </message>
</context>
<context>
    <name>CurrentProperties</name>
    <message>
        <source>Cannot be changed: %1</source>
        <translation>Kann nicht geändert werden: %1</translation>
    </message>
    <message>
        <source>Custom properties:</source>
        <translation>Benutzerdefinierte Eigenschaften:</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 Min.</translation>
    </message>
</context>
<context>
    <name>ErrorTrap</name>
    <message>
        <source>Out of memory</source>
        <translation>Nicht genügend Arbeitsspeicher</translation>
    </message>
    <message>
        <source>at line %1</source>
        <translation>in Zeile %1</translation>
    </message>
    <message>
        <source>Please email screenshot of this message to %1</source>
        <translation>Bitte senden Sie ein Bildschirmfoto dieser Meldung per E-Mail an %1</translation>
    </message>
    <message>
        <source>Application Error</source>
        <translation>Anwendungsfehler</translation>
    </message>
</context>
<context>
    <name>FileSystem</name>
    <message>
        <source>The files cannot be copied to &quot;%1&quot;: %2</source>
        <translation>Die Dateien können nicht nach „%1“ kopiert werden: %2</translation>
    </message>
    <message>
        <source>the folder cannot be made</source>
        <translation>der Ordner kann nicht angelegt werden</translation>
    </message>
</context>
<context>
    <name>Form1</name>
    <message>
        <source>Help</source>
        <translation>Hilfe</translation>
    </message>
    <message>
        <source>Drag and drop files here. Double-click item to remove it. Move | line to right and out of window to reveal full names.</source>
        <translation>Dateien hierher ziehen und ablegen. Ein Doppelklick auf einen Eintrag entfernt ihn. Die Linie | nach rechts aus dem Fenster ziehen, um die ganzen Namen zu sehen.</translation>
    </message>
    <message>
        <source>Add PowerPoint File(s)</source>
        <translation>PowerPoint-Datei(en) hinzufügen</translation>
    </message>
    <message>
        <source>Add All PowerPoint File(s) In Folder</source>
        <translation>Alle Dateien im Ordner hinzufügen</translation>
    </message>
    <message>
        <source>Clear List</source>
        <translation>Liste leeren</translation>
    </message>
    <message>
        <source>Load Sample/Example Files</source>
        <translation>Beispieldateien laden</translation>
    </message>
    <message>
        <source>Next &gt;</source>
        <translation>Weiter &gt;</translation>
    </message>
    <message>
        <source>PowerPoint File(s)</source>
        <translation>PowerPoint-Datei(en)</translation>
    </message>
    <message>
        <source>This software will change the file properties such as Author, Title, Subject, Keywords, etc. in PowerPoint files.</source>
        <translation>Dieses Programm ändert Dateieigenschaften wie Autor, Titel, Thema, Stichwörter usw. in PowerPoint-Dateien.</translation>
    </message>
    <message>
        <source>To see the properties in PowerPoint 2007 and greater, go to Office Button &gt; Prepare &gt; Properties.</source>
        <translation>In PowerPoint 2007 und neuer finden Sie die Eigenschaften unter Office-Schaltfläche &gt; Vorbereiten &gt; Eigenschaften.</translation>
    </message>
    <message>
        <source>To see the properties in PowerPoint 2003 and lower, go to File &gt; Properties.</source>
        <translation>In PowerPoint 2003 und älter finden Sie sie unter Datei &gt; Eigenschaften.</translation>
    </message>
    <message>
        <source>Questions? Please contact Team Kestrine at %1</source>
        <translation>Fragen? Wenden Sie sich bitte an das Team Kestrine unter %1</translation>
    </message>
    <message>
        <source>Add File(s) - Hold Ctrl to select multiple files</source>
        <translation>Datei(en) hinzufügen – mit gedrückter Strg-Taste mehrere Dateien auswählen</translation>
    </message>
    <message>
        <source>PowerPoint Files (%1)</source>
        <translation>PowerPoint-Dateien (%1)</translation>
    </message>
    <message>
        <source>All Files (%1)</source>
        <translation>Alle Dateien (%1)</translation>
    </message>
    <message>
        <source>You&apos;ve selected too many files to add.<byte value="xd"/><byte value="xd"/>Please try adding via the &quot;Add All&quot; button.</source>
        <translation>Sie haben zu viele Dateien zum Hinzufügen ausgewählt.<byte value="xd"/><byte value="xd"/>Bitte verwenden Sie die Schaltfläche „Alle Dateien im Ordner hinzufügen“.</translation>
    </message>
    <message>
        <source>No files added.</source>
        <translation>Keine Dateien hinzugefügt.</translation>
    </message>
    <message>
        <source>Enter file extension to load:<byte value="xd"/><byte value="xd"/>(* for all files, txt for all txt files, doc for all doc files, etc.)</source>
        <translation>Dateiendung der zu ladenden Dateien:<byte value="xd"/><byte value="xd"/>(* für alle Dateien, txt für alle txt-Dateien, doc für alle doc-Dateien usw.)</translation>
    </message>
    <message>
        <source>Please select folder:</source>
        <translation>Bitte wählen Sie einen Ordner:</translation>
    </message>
    <message>
        <source>PowerPoint is not installed on this computer. You need to have it installed to use this software without error.</source>
        <translation>PowerPoint ist auf diesem Computer nicht installiert. Es muss installiert sein, damit dieses Programm fehlerfrei arbeitet.</translation>
    </message>
</context>
<context>
    <name>Form2</name>
    <message>
        <source>&lt; Back</source>
        <translation>&lt; Zurück</translation>
    </message>
    <message>
        <source>Change to:</source>
        <translation>Ändern in:</translation>
    </message>
    <message>
        <source>Do not change</source>
        <translation>Nicht ändern</translation>
    </message>
    <message>
        <source>Use filename</source>
        <translation>Dateiname</translation>
    </message>
    <message>
        <source>Start Changing</source>
        <translation>Änderungen starten</translation>
    </message>
    <message>
        <source>Progress Bar</source>
        <translation>Fortschrittsanzeige</translation>
    </message>
    <message>
        <source>No files added.</source>
        <translation>Keine Dateien hinzugefügt.</translation>
    </message>
    <message>
        <source>Processing: %1</source>
        <translation>Wird bearbeitet: %1</translation>
    </message>
    <message>
        <source>Done.</source>
        <translation>Fertig.</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>Would you like this software to open the folder where these sample files are stored (so that you can view them before working with them)?</source>
        <translation>Soll das Programm den Ordner öffnen, in dem die Beispieldateien liegen (damit Sie sie ansehen können, bevor Sie damit arbeiten)?</translation>
    </message>
    <message>
        <source>They are your own copies of the samples, in %1</source>
        <translation>Es sind Ihre eigenen Kopien der Beispiele, in %1</translation>
    </message>
</context>
<context>
    <name>PowerPoint1</name>
    <message>
        <source>PowerPoint may be open. It is recommended that you close PowerPoint first.<byte value="xd"/>Use Ctrl+Alt+Del &gt; Task Manager &gt; POWERPNT.EXE if necessary.<byte value="xd"/>
<byte value="xd"/>
Would you like to proceed anyway?</source>
        <translation>PowerPoint ist möglicherweise geöffnet. Es wird empfohlen, PowerPoint zuerst zu schließen.<byte value="xd"/>Nötigenfalls über Strg+Alt+Entf &gt; Task-Manager &gt; POWERPNT.EXE.<byte value="xd"/>
<byte value="xd"/>
Trotzdem fortfahren?</translation>
    </message>
</context>
<context>
    <name>Property</name>
    <message>
        <source>Title</source>
        <translation>Titel</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Thema</translation>
    </message>
    <message>
        <source>Author</source>
        <translation>Autor</translation>
    </message>
    <message>
        <source>Manager</source>
        <translation>Manager</translation>
    </message>
    <message>
        <source>Company</source>
        <translation>Firma</translation>
    </message>
    <message>
        <source>Category</source>
        <translation>Kategorie</translation>
    </message>
    <message>
        <source>Keywords</source>
        <translation>Stichwörter</translation>
    </message>
    <message>
        <source>Comments</source>
        <translation>Kommentare</translation>
    </message>
    <message>
        <source>Last saved by</source>
        <translation>Zuletzt gespeichert von</translation>
    </message>
    <message>
        <source>Revision</source>
        <translation>Revision</translation>
    </message>
    <message>
        <source>Created</source>
        <translation>Erstellt</translation>
    </message>
    <message>
        <source>Last saved</source>
        <translation>Zuletzt gespeichert</translation>
    </message>
    <message>
        <source>Last printed</source>
        <translation>Zuletzt gedruckt</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Sprache</translation>
    </message>
    <message>
        <source>Identifier</source>
        <translation>Kennung</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Template</source>
        <translation>Vorlage</translation>
    </message>
    <message>
        <source>Hyperlink base</source>
        <translation>Hyperlinkbasis</translation>
    </message>
    <message>
        <source>Editing time</source>
        <translation>Bearbeitungszeit</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>Anwendung</translation>
    </message>
</context>
<context>
    <name>SettingsStore</name>
    <message>
        <source>The settings file &quot;%1&quot; cannot be read: it is not a regular file</source>
        <translation>Die Einstellungsdatei „%1“ kann nicht gelesen werden: Sie ist keine reguläre Datei</translation>
    </message>
    <message>
        <source>The settings file &quot;%1&quot; cannot be read: %2</source>
        <translation>Die Einstellungsdatei „%1“ kann nicht gelesen werden: %2</translation>
    </message>
    <message>
        <source>The settings file &quot;%1&quot; cannot be written: %2</source>
        <translation>Die Einstellungsdatei „%1“ kann nicht geschrieben werden: %2</translation>
    </message>
    <message>
        <source>its folder cannot be made</source>
        <translation>ihr Ordner kann nicht angelegt werden</translation>
    </message>
</context>
</TS>
