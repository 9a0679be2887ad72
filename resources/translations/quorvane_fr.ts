<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr">
<context>
    <name>Appearance</name>
    <message>
        <source>The skin file &quot;%1&quot; cannot be read: %2</source>
        <translation>Le fichier d&apos;habillage « %1 » ne peut pas être lu : %2</translation>
    </message>
    <message>
        <source>The skin file &quot;%1&quot; is not a style sheet that can be applied</source>
        <translation>Le fichier d&apos;habillage « %1 » n&apos;est pas une feuille de style applicable</translation>
    </message>
</context>
<context>
    <name>CurrentProperties</name>
    <message>
        <source>Cannot be changed: %1</source>
        <translation>Modification impossible : %1</translation>
    </message>
    <message>
        <source>Custom properties:</source>
        <translation>Propriétés personnalisées :</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1 : %2</translation>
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
        <translation>Mémoire insuffisante</translation>
    </message>
    <message>
        <source>at line %1</source>
        <translation>à la ligne %1</translation>
    </message>
    <message>
        <source>Please email screenshot of this message to %1</source>
        <translation>Veuillez envoyer une capture d&apos;écran de ce message par e-mail à %1</translation>
    </message>
    <message>
        <source>Application Error</source>
        <translation>Erreur de l&apos;application</translation>
    </message>
</context>
<context>
    <name>FileSystem</name>
    <message>
        <source>The files cannot be copied to &quot;%1&quot;: %2</source>
        <translation>Impossible de copier les fichiers dans « %1 » : %2</translation>
    </message>
    <message>
        <source>the folder cannot be made</source>
        <translation>le dossier ne peut pas être créé</translation>
    </message>
</context>
<context>
    <name>Form1</name>
    <message>
        <source>Help</source>
        <translation>Aide</translation>
    </message>
    <message>
        <source>Drag and drop files here. Double-click item to remove it. Move | line to right and out of window to reveal full names.</source>
        <translation>Glissez-déposez des fichiers ici. Double-cliquez sur un élément pour le retirer. Faites glisser le trait | vers la droite, hors de la fenêtre, pour voir les noms complets.</translation>
    </message>
    <message>
        <source>Add PowerPoint File(s)</source>
        <translation>Ajouter des fichiers PowerPoint</translation>
    </message>
    <message>
        <source>Add All PowerPoint File(s) In Folder</source>
        <translation>Ajouter tout un dossier</translation>
    </message>
    <message>
        <source>Clear List</source>
        <translation>Vider la liste</translation>
    </message>
    <message>
        <source>Load Sample/Example Files</source>
        <translation>Charger les fichiers d&apos;exemple</translation>
    </message>
    <message>
        <source>Next &gt;</source>
        <translation>Suivant &gt;</translation>
    </message>
    <message>
        <source>PowerPoint File(s)</source>
        <translation>Fichiers PowerPoint</translation>
    </message>
    <message>
        <source>This software will change the file properties such as Author, Title, Subject, Keywords, etc. in PowerPoint files.</source>
        <translation>Ce logiciel modifie les propriétés des fichiers PowerPoint, comme l&apos;auteur, le titre, l&apos;objet, les mots clés, etc.</translation>
    </message>
    <message>
        <source>To see the properties in PowerPoint 2007 and greater, go to Office Button &gt; Prepare &gt; Properties.</source>
        <translation>Pour voir les propriétés dans PowerPoint 2007 et versions ultérieures, choisissez Bouton Office &gt; Préparer &gt; Propriétés.</translation>
    </message>
    <message>
        <source>To see the properties in PowerPoint 2003 and lower, go to File &gt; Properties.</source>
        <translation>Dans PowerPoint 2003 et versions antérieures, choisissez Fichier &gt; Propriétés.</translation>
    </message>
    <message>
        <source>Questions? Please contact Team Kestrine at %1</source>
        <translation>Des questions ? Contactez l&apos;équipe Kestrine à l&apos;adresse %1</translation>
    </message>
    <message>
        <source>Add File(s) - Hold Ctrl to select multiple files</source>
        <translation>Ajouter des fichiers – maintenez Ctrl enfoncée pour en sélectionner plusieurs</translation>
    </message>
    <message>
        <source>PowerPoint Files (%1)</source>
        <translation>Fichiers PowerPoint (%1)</translation>
    </message>
    <message>
        <source>All Files (%1)</source>
        <translation>Tous les fichiers (%1)</translation>
    </message>
    <message>
        <source>You&apos;ve selected too many files to add.<byte value="xd"/><byte value="xd"/>Please try adding via the &quot;Add All&quot; button.</source>
        <translation>Vous avez sélectionné trop de fichiers à ajouter.<byte value="xd"/><byte value="xd"/>Essayez plutôt le bouton « Ajouter tout un dossier ».</translation>
    </message>
    <message>
        <source>No files added.</source>
        <translation>Aucun fichier ajouté.</translation>
    </message>
    <message>
        <source>Enter file extension to load:<byte value="xd"/><byte value="xd"/>(* for all files, txt for all txt files, doc for all doc files, etc.)</source>
        <translation>Extension des fichiers à charger :<byte value="xd"/><byte value="xd"/>(* pour tous les fichiers, txt pour tous les fichiers txt, doc pour tous les fichiers doc, etc.)</translation>
    </message>
    <message>
        <source>Please select folder:</source>
        <translation>Sélectionnez un dossier :</translation>
    </message>
    <message>
        <source>PowerPoint is not installed on this computer. You need to have it installed to use this software without error.</source>
        <translation>PowerPoint n&apos;est pas installé sur cet ordinateur. Il doit l&apos;être pour que ce logiciel fonctionne sans erreur.</translation>
    </message>
</context>
<context>
    <name>Form2</name>
    <message>
        <source>&lt; Back</source>
        <translation>&lt; Retour</translation>
    </message>
    <message>
        <source>Change to:</source>
        <translation>Changer en :</translation>
    </message>
    <message>
        <source>Do not change</source>
        <translation>Inchangé</translation>
    </message>
    <message>
        <source>Use filename</source>
        <translation>Nom du fichier</translation>
    </message>
    <message>
        <source>Start Changing</source>
        <translation>Lancer les modifications</translation>
    </message>
    <message>
        <source>Progress Bar</source>
        <translation>Barre de progression</translation>
    </message>
    <message>
        <source>No files added.</source>
        <translation>Aucun fichier ajouté.</translation>
    </message>
    <message>
        <source>Processing: %1</source>
        <translation>Traitement : %1</translation>
    </message>
    <message>
        <source>Done.</source>
        <translation>Terminé.</translation>
    </message>
</context>
<context>
    <name>Main</name>
    <message>
        <source>Would you like this software to open the folder where these sample files are stored (so that you can view them before working with them)?</source>
        <translation>Voulez-vous que ce logiciel ouvre le dossier où sont enregistrés ces fichiers d&apos;exemple (pour les consulter avant de travailler dessus) ?</translation>
    </message>
    <message>
        <source>They are your own copies of the samples, in %1</source>
        <translation>Ce sont vos propres copies des exemples, dans %1</translation>
    </message>
</context>
<context>
    <name>PowerPoint1</name>
    <message>
        <source>PowerPoint may be open. It is recommended that you close PowerPoint first.<byte value="xd"/>Use Ctrl+Alt+Del &gt; Task Manager &gt; POWERPNT.EXE if necessary.<byte value="xd"/>
<byte value="xd"/>
Would you like to proceed anyway?</source>
        <translation>PowerPoint est peut-être ouvert. Il est recommandé de fermer d&apos;abord PowerPoint.<byte value="xd"/>Si nécessaire, passez par Ctrl+Alt+Suppr &gt; Gestionnaire des tâches &gt; POWERPNT.EXE.<byte value="xd"/>
<byte value="xd"/>
Voulez-vous continuer quand même ?</translation>
    </message>
</context>
<context>
    <name>Property</name>
    <message>
        <source>Title</source>
        <translation>Titre</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Objet</translation>
    </message>
    <message>
        <source>Author</source>
        <translation>Auteur</translation>
    </message>
    <message>
        <source>Manager</source>
        <translation>Gestionnaire</translation>
    </message>
    <message>
        <source>Company</source>
        <translation>Société</translation>
    </message>
    <message>
        <source>Category</source>
        <translation>Catégorie</translation>
    </message>
    <message>
        <source>Keywords</source>
        <translation>Mots clés</translation>
    </message>
    <message>
        <source>Comments</source>
        <translation>Commentaires</translation>
    </message>
    <message>
        <source>Last saved by</source>
        <translation>Dernier enregistrement par</translation>
    </message>
    <message>
        <source>Revision</source>
        <translation>Révision</translation>
    </message>
    <message>
        <source>Created</source>
        <translation>Créé le</translation>
    </message>
    <message>
        <source>Last saved</source>
        <translation>Dernier enregistrement</translation>
    </message>
    <message>
        <source>Last printed</source>
        <translation>Dernière impression</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Statut</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Langue</translation>
    </message>
    <message>
        <source>Identifier</source>
        <translation>Identifiant</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>Version</translation>
    </message>
    <message>
        <source>Template</source>
        <translation>Modèle</translation>
    </message>
    <message>
        <source>Hyperlink base</source>
        <translation>Base des liens hypertexte</translation>
    </message>
    <message>
        <source>Editing time</source>
        <translation>Durée d&apos;édition</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>Application</translation>
    </message>
</context>
<context>
    <name>SettingsStore</name>
    <message>
        <source>The settings file &quot;%1&quot; cannot be read: it is not a regular file</source>
        <translation>Le fichier de paramètres « %1 » ne peut pas être lu : ce n&apos;est pas un fichier ordinaire</translation>
    </message>
    <message>
        <source>The settings file &quot;%1&quot; cannot be read: %2</source>
        <translation>Le fichier de paramètres « %1 » ne peut pas être lu : %2</translation>
    </message>
    <message>
        <source>The settings file &quot;%1&quot; cannot be written: %2</source>
        <translation>Le fichier de paramètres « %1 » ne peut pas être écrit : %2</translation>
    </message>
    <message>
        <source>its folder cannot be made</source>
        <translation>son dossier ne peut pas être créé</translation>
    </message>
</context>
</TS>
