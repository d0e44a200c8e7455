/*
 * Holds the fixed table of text keys, each with a Spanish and an English text, and the lookup and
 * placeholder filling around it. translate scans a table for the key, takes the English text only
 * for the language "en" and the Spanish one otherwise, and, when values are given, replaces each
 * {name} through fill, which throws ValueError for a name with no value. placeholder_value_text
 * decides how each value is written, keeping doubles and floats free of exponents.
 * translator_for_language binds a language into a callable; has_translation_key and
 * translation_keys read the same table.
 */
#include "ui/shell/Translations.h"

#include <charconv>
#include <cmath>
#include <type_traits>

#include <QRegularExpression>
#include <QStringView>

#include "core/base/Errors.h"
#include "core/base/NumberFormat.h"

// clang-format off
const std::array<TranslationEntry, TRANSLATION_KEY_COUNT> TRANSLATIONS = {{
    // app
    {u"app_title", u"Tavello", u"Tavello"},
    {u"app_title_project", u"{title} — Tavello", u"{title} — Tavello"},
    // sidebar
    {u"sidebar_clip", u"Clip", u"Clip"},
    {u"sidebar_effects", u"Efectos", u"Effects"},
    {u"sidebar_export", u"Export", u"Export"},
    {u"sidebar_show", u"Mostrar panel derecho", u"Show right panel"},
    {u"sidebar_hide", u"Ocultar panel derecho", u"Hide right panel"},
    // clip
    {u"clip_info_placeholder", u"Importa un video para ver información", u"Import a video to view clip information"},
    {u"clip_info_kept", u"Versión anterior:", u"Previous version:"},
    // export
    {u"export_video", u"Exportar Video", u"Export Video"},
    {u"export_output_name", u"Nombre de salida:", u"Output name:"},
    {u"export_container", u"Contenedor:", u"Container:"},
    {u"export_preset", u"Preset:", u"Preset:"},
    {u"export_preset_lossless", u"Sin pérdida visual (CRF bajo)", u"Visually lossless (low CRF)"},
    {u"export_preset_high_quality", u"Alta calidad", u"High quality"},
    {u"export_preset_light", u"Ligero", u"Light"},
    {u"export_maintain_resolution", u"Mantener resolución original:", u"Keep original resolution:"},
    {u"export_upscale", u"Upscale:", u"Upscale:"},
    {u"export_upscale_factor", u"Factor de upscale:", u"Upscale factor:"},
    {u"export_target_width", u"Ancho target:", u"Target width:"},
    {u"export_target_height", u"Alto target:", u"Target height:"},
    {u"export_upscale_to_size", u"Tamaño target:", u"Target size:"},
    {u"export_current_resolution", u"Resolución actual: {width}x{height}", u"Current resolution: {width}x{height}"},
    {u"export_start", u"Exportar", u"Export"},
    {u"export_previous_exports", u"Exportaciones anteriores", u"Previous exports"},
    {u"export_open_folder", u"Abrir carpeta de exportación", u"Open export folder"},
    {u"export_refresh_list", u"Actualizar lista", u"Refresh list"},
    {u"export_no_folder_title", u"Sin carpeta", u"No folder"},
    {u"export_no_folder_message", u"No se ha especificado una carpeta de exportación.", u"No export folder has been specified."},
    {u"export_open_folder_error", u"No se pudo abrir la carpeta de exportación:\n{error}", u"Could not open the export folder:\n{error}"},
    {u"export_preview_title", u"Exportando video...", u"Exporting video..."},
    {u"export_preview_starting", u"Iniciando exportación...", u"Starting export..."},
    {u"export_preview_loading", u"Cargando preview...", u"Loading preview..."},
    {u"export_preview_loading_message", u"Exportando video...\n\nCargando preview...", u"Exporting video...\n\nLoading preview..."},
    {u"export_preview_progress_percent", u"Exportando... {percent}%", u"Exporting... {percent}%"},
    {u"export_preview_progress_time", u"Exportando... {time}", u"Exporting... {time}"},
    {u"export_preview_completed", u"Exportación completada: {name}", u"Export completed: {name}"},
    {u"export_preview_close", u"Cerrar", u"Close"},
    {u"export_status_running", u"Exportando video...", u"Exporting video..."},
    {u"export_status_done", u"Exportado: {name}", u"Exported: {name}"},
    {u"export_status_cancelled", u"Exportación cancelada", u"Export cancelled"},
    {u"export_status_error", u"Error al exportar", u"Error exporting"},
    {u"export_error_message", u"Error al exportar:\n{error}", u"Error exporting:\n{error}"},
    {u"export_saved_at", u"El video exportado está en:\n{path}", u"The exported video is at:\n{path}"},
    {u"export_preset_original", u"Original, sin recodificar", u"Original, no re-encode"},
    {u"export_output_size", u"Resolución de salida: {width}x{height}", u"Output resolution: {width}x{height}"},
    {u"export_size_estimate", u"Tamaño estimado: ~{size}", u"Estimated size: ~{size}"},
    {u"export_size_unknown", u"Tamaño estimado: desconocido", u"Estimated size: unknown"},
    {u"export_clips", u"Exportar clips", u"Export clips"},
    {u"export_clips_one_per_clip", u"Un archivo por clip", u"One file per clip"},
    {u"export_clips_one_file", u"Todos los clips en un archivo", u"All clips in one file"},
    {u"export_clips_mode", u"Modo:", u"Mode:"},
    {u"export_clips_mode_exact", u"Exacto", u"Exact"},
    {u"export_clips_mode_lossless", u"Sin pérdida, en fotogramas clave", u"Lossless, on key frames"},
    {u"export_clips_mode_reencode", u"Recodificar con recorte y efectos", u"Re-encode with crop and effects"},
    {u"export_clips_pattern", u"Nombres:", u"Names:"},
    {u"export_clips_preview", u"Se guardará como:\n{name}", u"Will be saved as:\n{name}"},
    {u"export_clips_snapped", u"Sin pérdida, los clips van de fotograma clave a fotograma clave:", u"Lossless, the clips run from key frame to key frame:"},
    {u"export_clips_progress", u"Exportando clip {n} de {count}...", u"Exporting clip {n} of {count}..."},
    {u"export_clips_done", u"Clips exportados: {count} archivo(s) en {folder}", u"Clips exported: {count} file(s) in {folder}"},
    {u"export_clips_cancelled", u"Exportación de clips cancelada: quedan {count} archivo(s) completo(s)", u"Clip export cancelled: {count} whole file(s) kept"},
    {u"export_clips_error", u"No se pudieron exportar los clips:\n{error}", u"The clips could not be exported:\n{error}"},
    {u"export_clips_no_clips", u"No hay clips marcados para exportar.", u"There are no marked clips to export."},
    // footer
    {u"footer_copyright",
     u"Tavello es una aplicación de <a href=\"https://brisolen.com\">Brisolen</a>.",
     u"Tavello is an application by <a href=\"https://brisolen.com\">Brisolen</a>."},
    // menu
    {u"menu_file", u"Archivo", u"File"},
    {u"menu_new_project", u"Nuevo Proyecto", u"New Project"},
    {u"menu_open_project", u"Abrir Proyecto", u"Open Project"},
    {u"menu_import_video", u"Importar Video", u"Import Video"},
    {u"menu_save_project", u"Guardar Proyecto", u"Save Project"},
    {u"menu_exit", u"Salir", u"Exit"},
    {u"menu_language", u"Idioma", u"Language"},
    {u"menu_view", u"Ver", u"View"},
    {u"menu_view_effects", u"Efectos", u"Effects"},
    {u"menu_recent", u"Recientes", u"Recent"},
    {u"menu_recent_clear", u"Borrar la lista", u"Clear the list"},
    {u"menu_edit", u"Editar", u"Edit"},
    {u"menu_undo", u"Deshacer", u"Undo"},
    {u"menu_redo", u"Rehacer", u"Redo"},
    {u"menu_undo_cut", u"Deshacer corte", u"Undo cut"},
    {u"menu_undo_crop", u"Deshacer recorte", u"Undo crop"},
    {u"menu_redo_cut", u"Rehacer corte", u"Redo cut"},
    {u"menu_redo_crop", u"Rehacer recorte", u"Redo crop"},
    {u"menu_discard_kept", u"Descartar la versión anterior ({size})", u"Discard the previous version ({size})"},
    {u"menu_discard_kept_none", u"Descartar la versión anterior", u"Discard the previous version"},
    {u"menu_keep_previous", u"Guardar la versión anterior al cortar o recortar", u"Keep the previous version when cutting or cropping"},
    {u"menu_detect", u"Detectar", u"Detect"},
    {u"menu_detect_silences", u"Silencios…", u"Silences…"},
    {u"menu_detect_black", u"Tramos en negro…", u"Black stretches…"},
    {u"menu_detect_scenes", u"Cambios de escena…", u"Scene changes…"},
    {u"menu_prev_edge", u"Borde de clip anterior", u"Previous clip edge"},
    {u"menu_next_edge", u"Borde de clip siguiente", u"Next clip edge"},
    {u"menu_prev_keyframe", u"Fotograma clave anterior", u"Previous key frame"},
    {u"menu_next_keyframe", u"Fotograma clave siguiente", u"Next key frame"},
    {u"menu_prev_detected", u"Punto detectado anterior", u"Previous detected point"},
    {u"menu_next_detected", u"Punto detectado siguiente", u"Next detected point"},
    {u"menu_snapshot", u"Instantánea", u"Snapshot"},
    {u"menu_mark_in", u"Marcar entrada", u"Mark in"},
    {u"menu_mark_out", u"Marcar salida", u"Mark out"},
    {u"menu_delete_clip", u"Eliminar clip", u"Delete clip"},
    {u"menu_playback", u"Reproducción", u"Playback"},
    {u"menu_play_pause", u"Reproducir / Pausar", u"Play / Pause"},
    {u"menu_frame_back", u"Fotograma anterior", u"Previous frame"},
    {u"menu_frame_forward", u"Fotograma siguiente", u"Next frame"},
    {u"menu_second_back", u"Un segundo atrás", u"One second back"},
    {u"menu_second_forward", u"Un segundo adelante", u"One second forward"},
    {u"menu_go_start", u"Ir al inicio", u"Go to start"},
    {u"menu_go_end", u"Ir al final", u"Go to end"},
    {u"menu_shuttle_back", u"Retroceder", u"Shuttle back"},
    {u"menu_shuttle_pause", u"Detener", u"Shuttle stop"},
    {u"menu_shuttle_forward", u"Avanzar (más rápido al repetir)", u"Shuttle forward (faster when repeated)"},
    // lang
    {u"lang_spanish", u"Español", u"Español"},
    {u"lang_english", u"English", u"English"},
    // player
    {u"player_no_video", u"No hay video cargado", u"No video loaded"},
    {u"player_play", u"Reproducir", u"Play"},
    {u"player_pause", u"Pausar", u"Pause"},
    {u"player_error", u"No se puede reproducir este video.\n{reason}\n\nCortar, recortar y exportar siguen disponibles.", u"This video cannot be played.\n{reason}\n\nCutting, cropping and exporting still work."},
    {u"player_error_format", u"Falta un complemento del sistema para este formato.", u"A system plug-in for this format is missing."},
    {u"player_error_resource", u"El archivo no se puede leer o está dañado.", u"The file cannot be read or is damaged."},
    {u"player_error_other", u"El reproductor informó un error.", u"The player reported an error."},
    {u"player_play_tooltip", u"Reproducir o pausar el video", u"Play or pause the video"},
    {u"player_mute_tooltip", u"Silenciar o activar el sonido", u"Mute or unmute the sound"},
    {u"player_volume_tooltip", u"Volumen", u"Volume"},
    {u"player_position_tooltip", u"Posición: haz clic o arrastra para saltar", u"Position: click or drag to jump"},
    // timeline
    {u"timeline_create_clip", u"Crear clip", u"Create clip"},
    {u"timeline_create_clip_tooltip", u"Crear una selección tipo clip", u"Create a clip-style selection"},
    {u"timeline_crop", u"Crop", u"Crop"},
    {u"timeline_crop_tooltip", u"Recortar (Crop) - Abre el editor de recorte", u"Crop - Open the crop editor"},
    {u"timeline_apply_cut", u"Aplicar corte", u"Apply cut"},
    {u"timeline_apply_clips", u"Aplicar clips", u"Apply clips"},
    {u"timeline_cut_confirm_title", u"Confirmar corte", u"Confirm cut"},
    {u"timeline_cut_confirm_text", u"El corte reemplazará el video de entrada del proyecto.", u"The cut will replace the project's input video."},
    {u"timeline_cut_confirm_info",
     u"Se conservarán {count} clips con una duración total de {duration}.\n\n{segments}\n\nEsta acción no se puede deshacer.",
     u"A total of {count} clips will be preserved with a total duration of {duration}.\n\n{segments}\n\nThis action cannot be undone."},
    {u"timeline_cut_confirm_action", u"Cortar y reemplazar", u"Cut and replace"},
    {u"timeline_cut_confirm_summary", u"Se conservarán {count} clips con una duración total de {duration}.",
     u"A total of {count} clips will be preserved with a total duration of {duration}."},
    {u"timeline_cut_confirm_undo", u"Esta acción no se puede deshacer.", u"This action cannot be undone."},
    {u"timeline_cut_confirm_undo_kept",
     u"Se podrá deshacer: el video actual queda guardado en el proyecto (Edición › Deshacer corte).",
     u"It can be undone: the current video stays in the project (Edit › Undo cut)."},
    {u"timeline_cut_confirm_no_room",
     u"No hay espacio para guardar también el video actual (hacen falta {needed}, hay {free} libres): este corte no se podrá deshacer.",
     u"There is no room to keep the current video as well ({needed} needed, {free} free): this cut cannot be undone."},
    {u"timeline_cut_without_undo", u"Cortar sin poder deshacer", u"Cut without a way back"},
    {u"timeline_cut_mode_exact", u"Corte exacto (recodifica los clips, exacto al fotograma)",
     u"Exact cut (re-encodes the clips, exact to the frame)"},
    {u"timeline_cut_mode_lossless", u"Corte sin pérdida (copia sin recodificar; los bordes pasan a fotogramas clave)",
     u"Lossless cut (copies without re-encoding; the edges move to keyframes)"},
    {u"timeline_progress_cancel", u"Cancelar", u"Cancel"},
    {u"timeline_progress_cancelling", u"Cancelando...", u"Cancelling..."},
    {u"timeline_progress_time_left", u"Tiempo restante: {time}", u"Time left: {time}"},
    {u"timeline_cut_cancelled_title", u"Corte cancelado", u"Cut cancelled"},
    {u"timeline_cut_cancelled_message", u"El corte se canceló. El video y los clips no se modificaron.",
     u"The cut was cancelled. The video and the clips were not changed."},
    {u"timeline_cancel", u"Cancelar", u"Cancel"},
    {u"timeline_add_clip", u"Agregar clip", u"Add clip"},
    {u"timeline_clear_clips", u"Limpiar", u"Clear"},
    {u"timeline_zoom_out", u"Alejar zoom (Ctrl + Scroll)", u"Zoom out (Ctrl + Scroll)"},
    {u"timeline_zoom_reset", u"Restablecer zoom", u"Reset zoom"},
    {u"timeline_zoom_in", u"Acercar zoom (Ctrl + Scroll)", u"Zoom in (Ctrl + Scroll)"},
    {u"timeline_cut_start", u"INICIO", u"START"},
    {u"timeline_cut_end", u"FIN", u"END"},
    {u"timeline_cut_duration", u"DURACION", u"DURATION"},
    {u"timeline_cut_clips", u"CLIPS", u"CLIPS"},
    {u"timeline_alert_clip_overlap",
     u"No se puede crear un clip sobre el tiempo que ya ocupa otro clip.",
     u"A clip cannot be created over time already occupied by another clip."},
    {u"timeline_alert_draft_overlap",
     u"No se puede crear un clip borrador dentro del área de otro clip.",
     u"A draft clip cannot be created inside another clip's area."},
    {u"timeline_alert_protected_area",
     u"No se puede crear un clip dentro del área protegida de otro clip.",
     u"A clip cannot be created inside another clip's protected area."},
    {u"timeline_alert_no_space",
     u"No hay suficiente espacio libre para crear un clip sin invadir otro.",
     u"There is not enough free space to create a clip without invading another one."},
    {u"timeline_alert_initial_only",
     u"Ya existe un clip agregado. Este botón solo permite agregar el clip inicial.",
     u"A clip already exists. This button only allows adding the initial clip."},
    {u"timeline_alert_add_overlap",
     u"No se puede agregar un clip que se entrelape con otro.",
     u"A clip that overlaps another one cannot be added."},
    {u"timeline_delete_clip", u"Eliminar clip", u"Delete clip"},
    {u"timeline_progress_elapsed", u"Tiempo transcurrido: {time}", u"Elapsed time: {time}"},
    {u"timeline_cut_progress_title", u"Cortando video", u"Cutting video"},
    {u"timeline_cut_progress_start", u"Iniciando proceso de corte...", u"Starting the cut..."},
    {u"timeline_cut_progress_keep_open", u"Por favor, no cierre esta ventana.", u"Please do not close this window."},
    {u"timeline_cut_success", u"Corte aplicado correctamente", u"Cut applied successfully"},
    {u"timeline_cut_undone", u"Corte deshecho: vuelven el video y los clips de antes.", u"Cut undone: the video and clips from before are back."},
    {u"timeline_cut_redone", u"Corte rehecho.", u"Cut redone."},
    {u"timeline_kept_notice", u"Versión anterior guardada ({size}): Ctrl+Z la recupera.", u"Previous version kept ({size}): Ctrl+Z brings it back."},
    {u"timeline_kept_discarded", u"Versión anterior descartada: {size} liberados.", u"Previous version discarded: {size} freed."},
    {u"timeline_detect_no_sound", u"El video no tiene sonido: no hay silencios que buscar.", u"The video has no sound: there are no silences to look for."},
    {u"timeline_detect_progress", u"Analizando el video…", u"Looking through the video…"},
    {u"timeline_detect_cancelled", u"Detección cancelada: los clips no cambian.", u"Detection cancelled: the clips are unchanged."},
    {u"timeline_detect_error", u"No se pudo analizar el video:\n{error}", u"The video could not be looked through:\n{error}"},
    {u"timeline_detect_none", u"No se detectó nada: los clips no cambian.", u"Nothing was found: the clips are unchanged."},
    {u"timeline_detect_done", u"Detección terminada: {count} clip(s) marcados.", u"Detection done: {count} clip(s) marked."},
    {u"timeline_snapshot_saved", u"Instantánea guardada en {path} y copiada al portapapeles.", u"Snapshot saved to {path} and copied to the clipboard."},
    {u"timeline_snapshot_error", u"No se pudo guardar la instantánea: {error}", u"The snapshot could not be saved: {error}"},
    {u"timeline_cut_error", u"Error al aplicar corte", u"Error applying the cut"},
    {u"timeline_cut_finished_title", u"Corte completado", u"Cut completed"},
    {u"timeline_cut_finished_message", u"El corte se aplicó correctamente.\n\nEl video ha sido reemplazado con los clips seleccionados.",
        u"The cut was applied.\n\nThe video has been replaced with the selected clips."},
    {u"timeline_cut_finished_error", u"No se pudo aplicar el corte.\n\n{error}\n\nRevisa los logs para más detalles.",
        u"The cut could not be applied.\n\n{error}\n\nSee the log for details."},
    {u"timeline_cut_runtime_error", u"Error al aplicar el corte:\n\n{error}", u"Error applying the cut:\n\n{error}"},
    // crop
    {u"crop_dialog_title", u"Editor de Crop", u"Crop Editor"},
    {u"crop_aspect_ratio", u"Aspect Ratio:", u"Aspect Ratio:"},
    {u"crop_aspect_original", u"Original", u"Original"},
    {u"crop_aspect_custom", u"Personalizado", u"Custom"},
    {u"crop_preview", u"Vista previa", u"Preview"},
    {u"crop_preview_tooltip", u"Activa o desactiva la vista previa del crop", u"Enable or disable crop preview"},
    {u"crop_apply", u"Aplicar Crop", u"Apply Crop"},
    {u"crop_not_applied", u"Crop no aplicado", u"Crop not applied"},
    {u"crop_original_warning",
     u"No se puede aplicar un crop 'Original'.\n\nSelecciona un aspect ratio diferente o ajusta el crop box.",
     u"An 'Original' crop cannot be applied.\n\nSelect a different aspect ratio or adjust the crop box."},
    {u"crop_invalid", u"Crop inválido", u"Invalid crop"},
    {u"crop_invalid_warning",
     u"El crop no tiene dimensiones válidas.\n\nAjusta el crop box antes de aplicar.",
     u"The crop does not have valid dimensions.\n\nAdjust the crop box before applying."},
    {u"crop_apply_destructive_title", u"Aplicar Crop (Acción destructiva)", u"Apply Crop (Destructive action)"},
    {u"crop_apply_destructive_text",
     u"Este crop modificará permanentemente el archivo de entrada del proyecto.",
     u"This crop will permanently modify the project's input file."},
    {u"crop_apply_destructive_info",
     u"El archivo de video será recortado y reemplazado.\n\n"
     u"• La información fuera del área seleccionada se perderá permanentemente\n"
     u"• El archivo original será eliminado y reemplazado\n"
     u"• Esta acción NO se puede deshacer\n\n"
     u"Dimensiones del crop: {width}x{height} píxeles\n"
     u"Posición: ({x}, {y})\n\n"
     u"Esta herramienta está pensada para uso profesional.\n"
     u"¿Desea continuar?",
     u"The video file will be cropped and replaced.\n\n"
     u"• Information outside the selected area will be permanently lost\n"
     u"• The original file will be deleted and replaced\n"
     u"• This action CANNOT be undone\n\n"
     u"Crop dimensions: {width}x{height} pixels\n"
     u"Position: ({x}, {y})\n\n"
     u"This tool is intended for professional use.\n"
     u"Do you want to continue?"},
    {u"crop_apply_destructive_info_kept",
     u"El archivo de video será recortado y reemplazado.\n\n"
     u"• La información fuera del área seleccionada dejará de estar en el video\n"
     u"• El archivo original se guarda en el proyecto: Edición › Deshacer recorte lo recupera\n\n"
     u"Dimensiones del crop: {width}x{height} píxeles\n"
     u"Posición: ({x}, {y})\n\n"
     u"¿Desea continuar?",
     u"The video file will be cropped and replaced.\n\n"
     u"• Information outside the selected area will no longer be in the video\n"
     u"• The original file is kept in the project: Edit › Undo crop brings it back\n\n"
     u"Crop dimensions: {width}x{height} pixels\n"
     u"Position: ({x}, {y})\n\n"
     u"Do you want to continue?"},
    {u"crop_progress_title", u"Aplicando Crop", u"Applying Crop"},
    {u"crop_progress_start",
     u"Iniciando proceso de crop...\n\nPor favor, no cierre esta ventana.",
     u"Starting crop process...\n\nPlease do not close this window."},
    {u"crop_progress_keep_open", u"Por favor, no cierre esta ventana.", u"Please do not close this window."},
    {u"crop_status_applying", u"Aplicando crop... (esto puede tardar)", u"Applying crop... (this may take a while)"},
    {u"crop_status_success", u"Crop aplicado correctamente", u"Crop applied successfully"},
    {u"crop_undone", u"Recorte deshecho: vuelve el video de antes.", u"Crop undone: the video from before is back."},
    {u"crop_redone", u"Recorte rehecho.", u"Crop redone."},
    {u"crop_status_error", u"Error al aplicar crop", u"Error applying crop"},
    {u"crop_finished_title", u"Crop completado", u"Crop completed"},
    {u"crop_finished_message",
     u"El crop se aplicó correctamente.\n\nEl video ha sido recortado permanentemente.",
     u"The crop was applied successfully.\n\nThe video has been permanently cropped."},
    {u"crop_finished_error",
     u"No se pudo aplicar el crop.\n\n{error}\n\nRevisa los logs para más detalles.",
     u"The crop could not be applied.\n\n{error}\n\nCheck the logs for more details."},
    {u"crop_runtime_error", u"Error al aplicar el crop:\n\n{error}", u"Error applying crop:\n\n{error}"},
    // dialog
    {u"dialog_delete_project", u"Eliminar Proyecto", u"Delete Project"},
    {u"dialog_delete_all_projects", u"Eliminar Todos", u"Delete All"},
    {u"dialog_open_project", u"Abrir Proyecto", u"Open Project"},
    {u"dialog_select_project", u"Selecciona un proyecto:", u"Select a project:"},
    {u"dialog_no_selection", u"Sin selección", u"No selection"},
    {u"dialog_select_project_warning", u"Por favor selecciona un proyecto", u"Please select a project"},
    {u"dialog_select_project_delete_warning", u"Por favor selecciona un proyecto para eliminar", u"Please select a project to delete"},
    {u"dialog_project_deleted", u"Proyecto eliminado", u"Project deleted"},
    {u"dialog_project_deleted_message",
     u"El proyecto '{project_name}' ha sido eliminado exitosamente.",
     u"Project '{project_name}' was deleted successfully."},
    {u"dialog_no_projects_remaining", u"No quedan proyectos disponibles.", u"There are no projects left available."},
    {u"dialog_delete_project_warning",
     u"¿Estás seguro de que deseas eliminar el proyecto <b>'{project_name}'</b>?\n\n"
     u"Esta acción eliminará permanentemente:\n"
     u"• Todo el contenido del proyecto\n"
     u"• Todos los archivos de video\n"
     u"• Todos los archivos de caché\n"
     u"• Todos los archivos exportados\n"
     u"• Todos los logs\n\n"
     u"<b>Esta acción no se puede deshacer.</b>",
     u"Are you sure you want to delete project <b>'{project_name}'</b>?\n\n"
     u"This action will permanently delete:\n"
     u"• All project content\n"
     u"• All video files\n"
     u"• All cache files\n"
     u"• All exported files\n"
     u"• All logs\n\n"
     u"<b>This action cannot be undone.</b>"},
    {u"dialog_delete_project_consent",
     u"Entiendo que esta acción es permanente e irreversible",
     u"I understand this action is permanent and irreversible"},
    {u"dialog_delete_project_error",
     u"No se pudo eliminar el proyecto '{project_name}'.\n\n"
     u"Asegúrate de que el proyecto no esté en uso y que tengas permisos para eliminarlo.",
     u"Could not delete project '{project_name}'.\n\n"
     u"Make sure the project is not in use and that you have permission to delete it."},
    {u"dialog_delete_project_frees", u"Se liberarán {size} en el disco.", u"This frees {size} on the disk."},
    {u"dialog_delete_project_frees_kept",
     u"Se liberarán {size} en el disco, incluida la versión anterior del video ({kept}).",
     u"This frees {size} on the disk, the previous version of the video ({kept}) included."},
    {u"dialog_project_size", u"Tamaño:", u"Size:"},
    {u"dialog_project_size_kept", u"versión anterior:", u"previous version:"},
    {u"dialog_keep_failed_title", u"No se puede guardar la versión anterior", u"The previous version cannot be kept"},
    {u"dialog_keep_failed_message",
     u"{reason}\n\nSin ella, el cambio no se podrá deshacer. ¿Continuar?",
     u"{reason}\n\nWithout it, the change cannot be undone. Go on?"},
    {u"dialog_keep_no_room",
     u"No hay espacio para guardar también el video actual: hacen falta {needed} y hay {free} libres.",
     u"There is no room to keep the current video as well: {needed} needed, {free} free."},
    {u"dialog_keep_go_on", u"Continuar sin poder deshacer", u"Go on without a way back"},
    {u"dialog_restore_error", u"No se pudo recuperar la versión anterior:\n{error}", u"The previous version could not be restored:\n{error}"},
    {u"dialog_discard_kept_title", u"Descartar la versión anterior", u"Discard the previous version"},
    {u"dialog_discard_kept_message",
     u"¿Eliminar la versión anterior del video ({size})? El último corte o recorte ya no se podrá deshacer.",
     u"Delete the previous version of the video ({size})? The last cut or crop can no longer be undone."},
    {u"dialog_discard_kept_error", u"No se pudo eliminar la versión anterior:\n{error}", u"The previous version could not be deleted:\n{error}"},
    {u"dialog_detect_threshold_silence", u"Umbral de silencio (dB):", u"Silence threshold (dB):"},
    {u"dialog_detect_threshold_black", u"Umbral de negro (0-1):", u"Black threshold (0-1):"},
    {u"dialog_detect_threshold_scene", u"Umbral de cambio (1-100):", u"Change threshold (1-100):"},
    {u"dialog_detect_min_length", u"Duración mínima (s):", u"Shortest stretch (s):"},
    {u"dialog_detect_min_scene", u"Escena mínima (s):", u"Shortest scene (s):"},
    {u"dialog_detect_mark_found", u"Marcar lo detectado como clips", u"Mark what is found as clips"},
    {u"dialog_detect_mark_between", u"Marcar lo que hay entre medias como clips", u"Mark the parts between as clips"},
    {u"dialog_detect_mark_scenes", u"Marcar cada escena como un clip", u"Mark each scene as a clip"},
    {u"dialog_detect_range_clip",
     u"Se analiza el clip seleccionado ({start} - {end}); los clips nuevos lo sustituyen.",
     u"The selected clip is looked through ({start} - {end}); the new clips take its place."},
    {u"dialog_detect_range_video",
     u"Se analiza el video entero; los clips nuevos sustituyen a los marcados.",
     u"The whole video is looked through; the new clips take the place of the marked ones."},
    {u"dialog_detect_run", u"Detectar", u"Detect"},
    {u"dialog_delete_all_projects_warning",
     u"¿Estás seguro de que deseas eliminar <b>todos los proyectos</b> ({count})?\n\n"
     u"Esta acción eliminará permanentemente todo el contenido de cada proyecto, incluyendo videos, caché, exportaciones y logs.\n\n"
     u"<b>Esta acción no se puede deshacer.</b>",
     u"Are you sure you want to delete <b>all projects</b> ({count})?\n\n"
     u"This action will permanently delete all content from every project, including videos, cache, exports and logs.\n\n"
     u"<b>This action cannot be undone.</b>"},
    {u"dialog_delete_all_projects_consent",
     u"Entiendo que esta acción eliminará todos los proyectos de forma permanente",
     u"I understand this action will permanently delete all projects"},
    {u"dialog_delete_all_projects_success",
     u"Todos los proyectos fueron eliminados exitosamente.",
     u"All projects were deleted successfully."},
    {u"dialog_delete_all_projects_error",
     u"No se pudieron eliminar estos proyectos:\n{projects}",
     u"These projects could not be deleted:\n{projects}"},
    {u"dialog_no_projects", u"Sin proyectos", u"No projects"},
    {u"dialog_no_projects_message",
     u"No hay proyectos guardados.\n\nUsa 'Nuevo Proyecto' para crear uno.",
     u"There are no saved projects.\n\nUse 'New Project' to create one."},
    {u"dialog_project_not_found", u"Proyecto no encontrado", u"Project not found"},
    {u"dialog_project_not_found_message", u"El proyecto seleccionado ya no existe.", u"The selected project no longer exists."},
    {u"dialog_project_created_at", u"Creado:", u"Created:"},
    {u"dialog_project_updated_at", u"Actualizado:", u"Updated:"},
    {u"dialog_error", u"Error", u"Error"},
    {u"dialog_load_project_error", u"No se pudo cargar el proyecto:\n{error}", u"Could not load the project:\n{error}"},
    {u"dialog_process_video_error", u"No se pudo procesar el video:\n{error}", u"Could not process the video:\n{error}"},
    {u"dialog_no_project", u"Sin proyecto", u"No project"},
    {u"dialog_no_project_save", u"No hay proyecto para guardar", u"There is no project to save"},
    {u"dialog_save_failed_title", u"Cambios sin guardar", u"Changes not saved"},
    {u"dialog_save_failed_message",
     u"No se pudieron guardar los cambios del proyecto:\n{error}\n\nLos cambios se ven en pantalla, pero no están guardados en el disco.",
     u"The project's changes could not be saved:\n{error}\n\nThe changes show on screen, but they are not saved on disk."},
    {u"dialog_video_outside_project_title", u"Video fuera del proyecto", u"Video outside the project"},
    {u"dialog_video_outside_project_message",
     u"El video no está en la carpeta del proyecto, así que no se modificará:\n{path}",
     u"The video is not in the project's folder, so it will not be changed:\n{path}"},
    {u"dialog_work_folder_error_title", u"Carpeta de trabajo no disponible", u"Work folder not available"},
    {u"dialog_work_folder_error",
     u"No se pudo preparar la carpeta de trabajo en {folder}:\n{error}\n\nEl programa sigue sin archivo de log; puede que no se puedan guardar proyectos ni ajustes.",
     u"The work folder in {folder} could not be prepared:\n{error}\n\nThe program goes on without a log file; projects and settings may not be saved."},
    {u"dialog_stop_export_title", u"Exportación en curso", u"Export in progress"},
    {u"dialog_stop_export_question", u"Se está exportando {name} ({percent} %).\n\n¿Detener la exportación y {action}? Lo exportado hasta ahora se perderá.",
        u"Exporting {name}, {percent} %.\n\nStop it and {action}? What has been exported so far will be lost."},
    {u"dialog_stop_export_new_project", u"crear un proyecto nuevo", u"create a new project"},
    {u"dialog_stop_export_import", u"importar un video", u"import a video"},
    {u"dialog_stop_export_open_project", u"abrir el proyecto {name}", u"open the project {name}"},
    {u"dialog_stop_export_open_video", u"abrir {name}", u"open {name}"},
    // file
    {u"file_new_project", u"Nuevo Proyecto - Seleccionar Video", u"New Project - Select Video"},
    {u"file_import_video", u"Importar Video", u"Import Video"},
    {u"file_videos_filter",
     u"Videos (*.mp4 *.mkv *.mov *.avi *.flv *.webm);;Todos los archivos (*)",
     u"Videos (*.mp4 *.mkv *.mov *.avi *.flv *.webm);;All files (*)"},
    {u"file_copy_title", u"Copiando video...", u"Copying video..."},
    {u"file_copy_progress", u"Copiando video... {percent}%", u"Copying video... {percent}%"},
    {u"file_copy_cancelled", u"Copia cancelada: no se creó ningún proyecto", u"Copy cancelled: no project was created"},
    // status
    {u"status_project_deleted", u"Proyecto eliminado", u"Project deleted"},
    {u"status_project_saved", u"Proyecto guardado", u"Project saved"},
    {u"status_reading_metadata", u"Leyendo metadata...", u"Reading metadata..."},
    {u"status_project_created", u"Proyecto '{name}' creado exitosamente", u"Project '{name}' created successfully"},
    {u"status_video_imported", u"Video importado exitosamente", u"Video imported successfully"},
    {u"status_busy_creating", u"Se está creando un proyecto: espera a que termine.", u"A project is being created: wait until it is done."},
    {u"status_busy_loading", u"Se está abriendo un proyecto: espera a que termine.", u"A project is being opened: wait until it is done."},
    {u"status_busy_cutting", u"Se está cortando el video: espera a que termine.", u"The video is being cut: wait until it is done."},
    {u"status_busy_cropping", u"Se está recortando el video: espera a que termine.", u"The video is being cropped: wait until it is done."},
    {u"status_busy_exporting", u"Hay una exportación en curso.", u"An export is running."},
    {u"status_busy_exporting_clips", u"Se están exportando clips.", u"Clips are being exported."},
    {u"status_busy_detecting", u"Se está analizando el video.", u"The video is being looked through."},
    {u"status_busy_dialog", u"Cierra primero el cuadro de diálogo abierto.", u"Close the open dialog first."},
    {u"status_needs_project", u"Abre o crea un proyecto primero.", u"Open or create a project first."},
}};
// clang-format on

namespace {

// Linear scan in table order: with a key listed twice the first entry wins, entries with a null
// key are passed over, and an empty table or unknown key gives nullptr. A QStringView over a
// char16_t pointer reads up to its terminating zero, so whole keys are compared, not prefixes.
const TranslationEntry* find_entry(std::span<const TranslationEntry> table, QStringView key)
{
    for (const TranslationEntry& entry : table) {
        if (entry.key && QStringView(entry.key) == key)
            return &entry;
    }
    return nullptr;
}

const QRegularExpression& placeholder_pattern()
{
    // Only letters and underscores form a name: "{count}" and "{project_name}" are placeholders,
    // while "{1}", "{a1}" or "{ }" are not matched and stay in the text as written. Built once and
    // shared by every call.
    static const QRegularExpression pattern(QStringLiteral("\\{([A-Za-z_]+)\\}"));
    return pattern;
}

template <typename Float>
QString plain_decimal(Float value)
{
    // Infinities and NaN get fixed words, for both types, before any digits are produced.
    if (!std::isfinite(value))
        return std::isnan(value) ? QStringLiteral("nan") : (value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf"));
    // Doubles are written by format_number; only floats reach the code below.
    if constexpr (std::is_same_v<Float, double>)
        return format_number(value);
    // Shortest digits that read back as the same float, written without an exponent.
    char buffer[400];
    // With chars_format::fixed and no precision, to_chars writes the shortest digits that read
    // back as the same float, never with an exponent: 0.1f gives "0.1" rather than the float's
    // exact decimal expansion. Even the widest float in fixed notation is far shorter than the
    // buffer.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    // The written characters are ASCII digits, an optional minus sign and a point, so Latin-1
    // decoding reads them unchanged; result.ptr marks their end.
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Whole values get a decimal part so they still read as fractional: 3.0f gives "3" from
    // to_chars and "3.0" here, and -0.0f gives "-0.0".
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

// Builds a new string left to right: for each match it appends the literal stretch since the
// previous match, then the value's text, and moves copied past the braces; the tail after the last
// match is appended at the end. Example: "Exportando clip {n} de {count}..." with n = 2 and count
// = 5 gives "Exportando clip 2 de 5...". Values go into the result, not back into the scanned
// text, so a value holding "{x}" stays literal. Values that no placeholder names are ignored.
QString fill(const QString& text, const QVariantMap& values, const QString& key)
{
    QString filled;
    // Only a capacity hint; the result grows past it when values are longer than their
    // placeholders.
    filled.reserve(text.size());
    qsizetype copied = 0;
    auto matches = placeholder_pattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString name = match.captured(1);
        const auto found = values.constFind(name);
        // The first name with no value stops the whole fill with ValueError, so no partly filled
        // text is ever returned. key only adds the text's key to the message; fill_placeholders
        // passes none and gets the shorter form.
        if (found == values.constEnd()) {
            QString message = QStringLiteral("Falta el valor del marcador {") + name + QStringLiteral("}");
            if (!key.isEmpty())
                message += QStringLiteral(" en el texto '") + key + QStringLiteral("'");
            throw ValueError(message);
        }
        // capturedStart and capturedEnd are offsets into text, so the slice from copied to the
        // match start is exactly the literal stretch before this placeholder.
        filled += QStringView(text).mid(copied, match.capturedStart(0) - copied);
        filled += placeholder_value_text(found.value());
        // copied now points just past the closing brace, where the next literal stretch begins.
        copied = match.capturedEnd(0);
    }
    filled += QStringView(text).mid(copied);
    return filled;
}

} // namespace

// Chooses by the stored type: a double or float goes through plain_decimal, anything else through
// QVariant::toString, so an int 5 gives "5" and a string goes in as it is. A float 2.5f gives
// "2.5" and an infinite double "inf".
QString placeholder_value_text(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
        return plain_decimal(value.toDouble());
    case QMetaType::Float:
        return plain_decimal(value.toFloat());
    default:
        return value.toString();
    }
}

// Fills any text, not only table texts. Unlike translate it scans even when values is empty, so a
// text holding a placeholder and an empty map throw.
QString fill_placeholders(const QString& text, const QVariantMap& values)
{
    return fill(text, values, QString());
}

// Returns the key itself, unfilled, when the table has no such entry. Example: language "en", key
// "export_status_done" and name = "a.mp4" give "Exported: a.mp4"; the same call with "es" or any
// other language gives "Exportado: a.mp4".
QString translate(std::span<const TranslationEntry> table, const QString& language, const QString& key,
    const QVariantMap& values)
{
    const TranslationEntry* entry = find_entry(table, key);
    if (!entry)
        return key;
    // Exact, case-sensitive comparison: only "en" selects English, so "EN" or "en_US" get the
    // Spanish text. A null English text falls back to Spanish, and a null Spanish text returns the
    // key.
    const char16_t* chosen = language == QLatin1String("en") ? entry->en : entry->es;
    if (!chosen)
        chosen = entry->es;
    if (!chosen)
        return key;
    const QString text = QString::fromUtf16(chosen);
    // With no values the text comes back as stored, placeholders and all, and nothing can throw;
    // with values, every placeholder in the chosen text must be among them.
    if (values.isEmpty())
        return text;
    return fill(text, values, key);
}

QString translate(const QString& language, const QString& key, const QVariantMap& values)
{
    // The same lookup over the built-in table.
    return translate(std::span<const TranslationEntry>(TRANSLATIONS), language, key, values);
}

Translator translator_for_language(const QString& language)
{
    // The language is copied into the callable, so it outlives the argument and keeps that
    // language; after a language change a new translator is needed.
    return [language](const QString& key, const QVariantMap& values) { return translate(language, key, values); };
}

bool has_translation_key(const QString& key)
{
    // Uses the same scan as translate, so it is true exactly when translate finds an entry for
    // key.
    return find_entry(TRANSLATIONS, key) != nullptr;
}

QStringList translation_keys()
{
    // Keys in table order, one per entry, so a duplicated key is listed each time it occurs.
    QStringList keys;
    keys.reserve(static_cast<qsizetype>(TRANSLATIONS.size()));
    for (const TranslationEntry& entry : TRANSLATIONS)
        keys << QString::fromUtf16(entry.key);
    return keys;
}
