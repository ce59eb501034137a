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
complete -c marnox-create -l frames -x -d 'Take this many frames of a video, spread evenly'
complete -c marnox-create -l every -x -d 'Take every K-th frame of a video'
complete -c marnox-create -l start -x -d 'Take the frames from this time on (seconds or m:ss)'
complete -c marnox-create -l end -x -d 'Take the frames before this time (seconds or m:ss)'
complete -c marnox-create -l crop -x -d 'Keep this rectangle of every image first (WxH+X+Y)'
complete -c marnox-create -l shift -x -d 'The key plane: pixels per image'
complete -c marnox-create -l key -x -d "The key plane from a point's x in the first and the last image (X1,X2)"
complete -c marnox-create -l align -d 'Remove the vertical drift of the images'
complete -c marnox-create -s h -l help -d 'Show the help and exit'
complete -c marnox-create -l version -d 'Show the version and exit'

# Operands: image folders and videos; with --info and the exports, a preview file.
complete -c marnox-create -n 'not __fish_seen_argument -l info -l export-view -l export-sweep' -f -a '(__fish_complete_directories)'
complete -c marnox-create -n 'not __fish_seen_argument -l info -l export-view -l export-sweep' -k -a '(__fish_complete_suffix .mp4 .m4v .mov .mkv .webm .avi .mpg .mpeg .ts .mts .m2ts .wmv .flv .ogv .3gp .nut)'
complete -c marnox-create -n '__fish_seen_argument -l info -l export-view -l export-sweep' -k -a '(__fish_complete_suffix .trv)'
