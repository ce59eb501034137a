# Fish completion of marnox-create.
complete -c marnox-create -s o -l output -r -F -d 'Write the preview to this file, or into this folder'
complete -c marnox-create -s f -l force -d 'Replace an existing preview file'
complete -c marnox-create -s q -l quiet -d 'Print errors only'
complete -c marnox-create -l reverse -d 'Take the images in the opposite order'
complete -c marnox-create -l dry-run -d 'Report what a run would make, and make nothing'
complete -c marnox-create -l engine -x -a 'direct channel-files' -d 'The creation engine'
complete -c marnox-create -l report -d "Print each folder's image set report"
complete -c marnox-create -l info -d "Print a preview file's header and check it"
complete -c marnox-create -l export-view -d 'Write view K (or the middle lit view) of a preview file as a PNG image'
complete -c marnox-create -l export-sweep -d 'Write an animated WebP image of the lit views'
complete -c marnox-create -l all-views -d 'With the exports: every view, the dark ones too'
complete -c marnox-create -l export-page -d 'Write a web page that shows the lit views'
complete -c marnox-create -l export-video -d 'Write an MP4 video of the sweep across the lit views'
complete -c marnox-create -l export-sheet -d 'Write a proof sheet of views as a PNG image'
complete -c marnox-create -l count -x -d 'The number of views on the page (or all)'
complete -c marnox-create -l width -x -d 'The width of the page or video, or of each view on the sheet'
complete -c marnox-create -l seconds -x -d 'The video time from one end to the other'
complete -c marnox-create -l fps -x -d 'The video frames a second'
complete -c marnox-create -l grid -x -d 'The proof sheet columns and rows, as 4x4'
complete -c marnox-create -l holopixel -x -d 'The holopixel size for the size given, in mm'
complete -c marnox-create -s h -l help -d 'Show the help and exit'
complete -c marnox-create -l version -d 'Show the version and exit'

# Operands: image folders; with --info and the exports, a preview file.
complete -c marnox-create -n 'not __fish_seen_argument -l info -l export-view -l export-sweep -l export-page -l export-video -l export-sheet' -f -a '(__fish_complete_directories)'
complete -c marnox-create -n '__fish_seen_argument -l info -l export-view -l export-sweep -l export-page -l export-video -l export-sheet' -k -a '(__fish_complete_suffix .trv)'
