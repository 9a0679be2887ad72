<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>Appearance</name>
    <message>
        <source>The skin file &quot;%1&quot; cannot be read: %2</source>
        <translation>No se puede leer el archivo de apariencia «%1»: %2</translation>
    </message>
    <message>
        <source>The skin file &quot;%1&quot; is not a style sheet that can be applied</source>
        <translation>El archivo de apariencia «%1» no es una hoja de estilo que se pueda aplicar</translation>
    </message>
</context>
<context>
    <name>CurrentProperties</name>
    <message>
        <source>Cannot be changed: %1</source>
        <translation>No se puede cambiar: %1</translation>
    </message>
    <message>
        <source>Custom properties:</source>
        <translation>Propiedades personalizadas:</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>%1 min</source>
        <translation>%1 min</translation>
    </message>
</context>
<context>
    <name>ErrorTrap</name>
    <message>
        <source>Out of memory</source>
        <translation>Memoria insuficiente</translation>
    </message>
    <message>
        <source>at line %1</source>
        <translation>en la línea %1</translation>
    </message>
    <message>
        <source>Please email screenshot of this message to %1</source>
        <translation>Envíe una captura de pantalla de este mensaje por correo electrónico a %1</translation>
    </message>
    <message>
        <source>Application Error</source>
        <translation>Error de la aplicación</translation>
    </message>
</context>
<context>
    <name>FileSystem</name>
    <message>
        <source>The files cannot be copied to &quot;%1&quot;: %2</source>
        <translation>No se pueden copiar los archivos en «%1»: %2</translation>
    </message>
    <message>
        <source>the folder cannot be made</source>
        <translation>no se puede crear la carpeta</translation>
    </message>
</context>
<context>
    <name>Form1</name>
    <message>
        <source>Help</source>
        <translation>Ayuda</translation>
    </message>
    <message>
        <source>Drag and drop files here. Double-click item to remove it. Move | line to right and out of window to reveal full names.</source>
        <translation>Arrastre y suelte archivos aquí. Haga doble clic en un elemento para quitarlo. Arrastre la línea | hacia la derecha, fuera de la ventana, para ver los nombres completos.</translation>
    </message>
    <message>
        <source>Add PowerPoint File(s)</source>
        <translation>Añadir archivos de PowerPoint</translation>
    </message>
    <message>
        <source>Add All PowerPoint File(s) In Folder</source>
        <translation>Añadir toda una carpeta</translation>
    </message>
    <message>
        <source>Clear List</source>
        <translation>Vaciar la lista</translation>
    </message>
    <message>
        <source>Load Sample/Example Files</source>
        <translation>Cargar archivos de ejemplo</translation>
    </message>
    <message>
        <source>Next &gt;</source>
        <translation>Siguiente &gt;</translation>
    </message>
    <message>
        <source>PowerPoint File(s)</source>
        <translation>Archivos de PowerPoint</translation>
    </message>
    <message>
        <source>This software will change the file properties such as Author, Title, Subject, Keywords, etc. in PowerPoint files.</source>
        <translation>Este programa cambia las propiedades de los archivos de PowerPoint, como Autor, Título, Asunto, Palabras clave, etc.</translation>
    </message>
    <message>
        <source>To see the properties in PowerPoint 2007 and greater, go to Office Button &gt; Prepare &gt; Properties.</source>
        <translation>Para ver las propiedades en PowerPoint 2007 y versiones posteriores, vaya a Botón de Office &gt; Preparar &gt; Propiedades.</translation>
    </message>
    <message>
        <source>To see the properties in PowerPoint 2003 and lower, go to File &gt; Properties.</source>
        <translation>En PowerPoint 2003 y versiones anteriores, vaya a Archivo &gt; Propiedades.</translation>
    </message>
    <message>
        <source>Questions? Please contact Team Kestrine at %1</source>
        <translation>¿Preguntas? Póngase en contacto con el equipo de Kestrine en %1</translation>
    </message>
    <message>
        <source>Add File(s) - Hold Ctrl to select multiple files</source>
        <translation>Añadir archivos – mantenga pulsada la tecla Ctrl para seleccionar varios</translation>
    </message>
    <message>
        <source>PowerPoint Files (%1)</source>
        <translation>Archivos de PowerPoint (%1)</translation>
    </message>
    <message>
        <source>All Files (%1)</source>
        <translation>Todos los archivos (%1)</translation>
    </message>
    <message>
        <source>You&apos;ve selected too many files to add.<byte value="xd"/><byte value="xd"/>Please try adding via the &quot;Add All&quot; button.</source>
        <translation>Ha seleccionado demasiados archivos para añadir.<byte value="xd"/><byte value="xd"/>Pruebe a añadirlos con el botón «Añadir toda una carpeta».</translation>
    </message>
    <message>
        <source>No files added.</source>
        <translation>No se ha añadido ningún archivo.</translation>
    </message>
    <message>
        <source>Enter file extension to load:<byte value="xd"/><byte value="xd"/>(* for all files, txt for all txt files, doc for all doc files, etc.)</source>
        <translation>Extensión de los archivos que cargar:<byte value="xd"/><byte value="xd"/>(* para todos los archivos, txt para todos los archivos txt, doc para todos los archivos doc, etc.)</translation>
    </message>
    <message>
        <source>Please select folder:</source>
        <translation>Seleccione una carpeta:</translation>
    </message>
    <message>
        <source>PowerPoint is not installed on this computer. You need to have it installed to use this software without error.</source>
        <translation>PowerPoint no está instalado en este equipo. Debe estar instalado para que este programa funcione sin errores.</translation>
    </message>
</context>
<context>
    <name>Form2</name>
    <message>
        <source>&lt; Back</source>
        <translation>&lt; Atrás</translation>
    </message>
    <message>
        <source>Change to:</source>
        <translation>Cambiar a:</translation>
    </message>
    <message>
        <source>Do not change</source>
        <translation>No cambiar</translation>
    </message>
    <message>
        <source>Use filename</source>
        <translation>Usar nombre</translation>
    </message>
    <message>
        <source>Start Changing</source>
        <translation>Iniciar los cambios</translation>
    </message>
    <message>
        <source>Progress Bar</source>
        <translation>Barra de progreso</translation>
    </message>
    <message>
        <source>No files added.</source>
        <translation>No se ha añadido ningún archivo.</translation>
    </message>
    <message>
        <source>Processing: %1</source>
        <translation>Procesando: %1</translation>
    </message>
    <message>
        <source>Done.</source>
        <translation>Listo.</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>Would you like this software to open the folder where these sample files are stored (so that you can view them before working with them)?</source>
        <translation>¿Desea que este programa abra la carpeta donde se guardan estos archivos de ejemplo (para verlos antes de trabajar con ellos)?</translation>
    </message>
    <message>
        <source>They are your own copies of the samples, in %1</source>
        <translation>Son sus propias copias de los ejemplos, en %1</translation>
    </message>
</context>
<context>
    <name>PowerPoint1</name>
    <message>
        <source>PowerPoint may be open. It is recommended that you close PowerPoint first.<byte value="xd"/>Use Ctrl+Alt+Del &gt; Task Manager &gt; POWERPNT.EXE if necessary.<byte value="xd"/>
<byte value="xd"/>
Would you like to proceed anyway?</source>
        <translation>Puede que PowerPoint esté abierto. Se recomienda cerrar PowerPoint primero.<byte value="xd"/>Si es necesario, use Ctrl+Alt+Supr &gt; Administrador de tareas &gt; POWERPNT.EXE.<byte value="xd"/>
<byte value="xd"/>
¿Desea continuar de todos modos?</translation>
    </message>
</context>
<context>
    <name>Property</name>
    <message>
        <source>Title</source>
        <translation>Título</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Asunto</translation>
    </message>
    <message>
        <source>Author</source>
        <translation>Autor</translation>
    </message>
    <message>
        <source>Manager</source>
        <translation>Administrador</translation>
    </message>
    <message>
        <source>Company</source>
        <translation>Compañía</translation>
    </message>
    <message>
        <source>Category</source>
        <translation>Categoría</translation>
    </message>
    <message>
        <source>Keywords</source>
        <translation>Palabras clave</translation>
    </message>
    <message>
        <source>Comments</source>
        <translation>Comentarios</translation>
    </message>
    <message>
        <source>Last saved by</source>
        <translation>Guardado por última vez por</translation>
    </message>
    <message>
        <source>Revision</source>
        <translation>Revisión</translation>
    </message>
    <message>
        <source>Created</source>
        <translation>Creado</translation>
    </message>
    <message>
        <source>Last saved</source>
        <translation>Última modificación</translation>
    </message>
    <message>
        <source>Last printed</source>
        <translation>Última impresión</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Estado</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Idioma</translation>
    </message>
    <message>
        <source>Identifier</source>
        <translation>Identificador</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Versión</translation>
    </message>
    <message>
        <source>Template</source>
        <translation>Plantilla</translation>
    </message>
    <message>
        <source>Hyperlink base</source>
        <translation>Base de hipervínculo</translation>
    </message>
    <message>
        <source>Editing time</source>
        <translation>Tiempo de edición</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>Aplicación</translation>
    </message>
</context>
<context>
    <name>SettingsStore</name>
    <message>
        <source>The settings file &quot;%1&quot; cannot be read: it is not a regular file</source>
        <translation>No se puede leer el archivo de configuración «%1»: no es un archivo normal</translation>
    </message>
    <message>
        <source>The settings file &quot;%1&quot; cannot be read: %2</source>
        <translation>No se puede leer el archivo de configuración «%1»: %2</translation>
    </message>
    <message>
        <source>The settings file &quot;%1&quot; cannot be written: %2</source>
        <translation>No se puede escribir el archivo de configuración «%1»: %2</translation>
    </message>
    <message>
        <source>its folder cannot be made</source>
        <translation>no se puede crear su carpeta</translation>
    </message>
</context>
</TS>
